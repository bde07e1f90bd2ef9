/*
 * Gets a video's facts, and a frame when asked, from a separate helper process that runs under
 * processor, memory and time limits. ReadVideo passes to videoclient::Read, which sniffs the
 * file's first bytes, starts the helper with the file as its input, and takes the answer from a
 * pipe: a fixed-size head, then a body of the length the head states. One deadline covers the
 * reading and the wait for the helper to end, and the body is parsed only after a clean exit.
 * Failures leave as exceptions, mostly VideoError, whose kind picks the user's message. The
 * remaining functions find the helper, recognise videos and turn durations, codecs, containers and
 * recording times into text.
 */
#include "display/Video.h"

#include "display/ByteSource.h"
#include "display/VideoReply.h"
#include "platform/DataFolder.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Named, so that nothing here meets another file's helpers when the
// library's sources are compiled together.
namespace videoclient {

using Clock = std::chrono::steady_clock;

// The sanitizers reserve terabytes of address space for their shadow: a
// helper built with them cannot run under an address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AddressLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool AddressLimitWorks = false;
#else
constexpr bool AddressLimitWorks = true;
#endif
#else
constexpr bool AddressLimitWorks = true;
#endif

// Asked before the fork, so that an absent helper is reported without starting a process.
bool Executable(const std::string& path)
{
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// A descriptor closed when it goes.
class Fd {
public:
  Fd() = default;
  // Takes ownership. A negative number is accepted and means there is nothing to close, so the
  // result of a failed call can be wrapped first and tested through Get() afterwards.
  explicit Fd(int fd) : m_Fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const { return m_Fd; }
  void Close()
  {
    if (m_Fd >= 0)
      ::close(m_Fd);
    // Forgotten once closed: the kernel may hand the same number to another thread's file, which a
    // second close, from the destructor say, would then shut.
    m_Fd = -1;
  }

private:
  int m_Fd = -1;
};

// The helper's process: killed and reaped when it goes, however the reading
// ended, so that no helper outlives its call and none is left a zombie.
class Helper {
public:
  // The pid must be a real child's. With -1, a failed fork's result, kill() would signal every
  // process the user may signal, so Read tests for it before constructing this.
  explicit Helper(pid_t pid) : m_Pid(pid), m_PidFd(int(::syscall(SYS_pidfd_open, pid, 0))) {}
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper()
  {
    // After reaping, the number may already belong to an unrelated process, so it must not be
    // signalled again.
    if (!m_Reaped) {
      ::kill(m_Pid, SIGKILL);
      Reap();
    }
  }

  // Waits until the deadline for the helper to end; its wait status, or
  // none when it has to be killed.
  std::optional<int> WaitUntil(Clock::time_point deadline)
  {
    for (;;) {
      int status = 0;
      // Asked before the clock is looked at, so a helper that has already ended gives its status
      // even when the deadline has just passed.
      const pid_t done = ::waitpid(m_Pid, &status, WNOHANG);
      if (done == m_Pid) {
        m_Reaped = true;
        return status;
      }
      if (done < 0 && errno != EINTR) {
        m_Reaped = true;  // not ours to wait for any more
        return std::nullopt;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        return std::nullopt;
      if (m_PidFd.Get() >= 0) {
        // The descriptor turns readable when the process ends. What poll returns does not matter,
        // as the loop asks waitpid again; the cap of one second keeps a distant deadline within
        // poll's int.
        pollfd ended{m_PidFd.Get(), POLLIN, 0};
        ::poll(&ended, 1, int(std::min<long long>(left, 1000)));
      } else {
        // No process descriptors (an old kernel): look again shortly.
        ::usleep(2000);
      }
    }
  }

  void Kill() { ::kill(m_Pid, SIGKILL); }

  // Waits, without a limit, for a helper that has been killed.
  int Reap()
  {
    int status = 0;
    // A signal delivered to this thread can interrupt the wait, which then simply starts again. On
    // another error the status stays 0.
    while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_Reaped = true;
    return status;
  }

private:
  pid_t m_Pid;
  // -1 when the kernel gives none; WaitUntil then sleeps for short spells instead.
  Fd m_PidFd;
  bool m_Reaped = false;
};

// Starts the helper with the file on its standard input and the pipe's
// writing end on its standard output. Everything the child does between
// fork and exec is a system call: the parent has other threads, whose locks
// the child must not touch.
pid_t StartHelper(const std::string& helper, const std::string& box, int input, int output, const VideoLimits& limits)
{
  // The argument and environment arrays and the limits are all made before the fork, since
  // building strings in the child could need the allocator's lock.
  const char* const argv[] = {helper.c_str(), box.c_str(), nullptr};
  // The whole environment of the helper: no variable of this process reaches it.
  const char* const envp[] = {"LC_ALL=C", nullptr};
  const rlim_t cpu = rlim_t(std::max(1, limits.cpuSeconds));
  // Soft and hard limit, a second apart: cpuSeconds of 10 gives 10 and 11, and 0 is raised to give
  // 1 and 2.
  const rlimit cpuLimit{cpu, cpu + 1};
  const rlimit memoryLimit{rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
  const rlimit none{0, 0};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  // In the parent this is the child's pid, or -1 with fork's errno still set for the caller's
  // message.
  if (pid != 0)
    return pid;
  // The child. Both descriptors are above the standard three (the caller
  // sees to it), so neither is overwritten by the other's dup2.
  const int devNull = ::open("/dev/null", O_WRONLY);
  // The copies dup2 makes lose the close-on-exec mark, so they survive execve, while everything
  // from 3 upwards is closed just below. Exit status 127 is what Read takes for a helper that
  // never ran.
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
      (devNull >= 0 && ::dup2(devNull, STDERR_FILENO) < 0))
    ::_exit(127);
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  // Past the soft limit the helper gets SIGXCPU, a second later SIGKILL.
  ::setrlimit(RLIMIT_CPU, &cpuLimit);
  if (AddressLimitWorks)
    ::setrlimit(RLIMIT_AS, &memoryLimit);
  // A crash leaves no core, with someone's video in it, behind.
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before the prctl above took effect would send no death signal; by then the
  // child has another parent, which shows here. That signal follows the thread that forked, so the
  // same thread must stay until the helper has ended, as Read does.
  if (::getppid() != parent)
    ::_exit(127);
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  ::execve(helper.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(envp));
  ::_exit(127);
}

// Ended means the writer closed the pipe before all the bytes came; how many did arrive is not
// told.
enum class ReadOutcome { Done, Ended, TooSlow, Failed };

// Reads exactly n bytes from the pipe by the deadline.
ReadOutcome ReadExactly(int fd, std::uint8_t* data, std::size_t n, Clock::time_point deadline)
{
  std::size_t done = 0;
  // With n of 0, as for an empty body, this is Done at once, whatever the deadline.
  while (done < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return ReadOutcome::TooSlow;
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, int(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR)
      return ReadOutcome::Failed;
    // Nothing yet, or a signal: back to the deadline check.
    if (ready <= 0)
      continue;
    // A pipe whose writers have gone also wakes poll, and read then returns 0, so the kind of
    // event need not be examined.
    const ssize_t got = ::read(fd, data + done, n - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (got < 0)
      return ReadOutcome::Failed;
    if (got == 0)
      return ReadOutcome::Ended;
    done += std::size_t(got);
  }
  return ReadOutcome::Done;
}

std::string StatusText(int status)
{
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // SIGXCPU comes from the soft processor limit; SIGKILL can come from the hard one, or from the
    // kernel when memory runs out.
    if (signal == SIGXCPU || signal == SIGKILL)
      return "the video reader went past its time or memory limit (signal " + std::to_string(signal) + ")";
    return "the video reader stopped on signal " + std::to_string(signal);
  }
  return "the video reader ended with status " + std::to_string(WEXITSTATUS(status));
}

VideoFacts FactsOf(const video::Reply& reply)
{
  VideoFacts facts;
  // Unknown stays -1. Dividing alone would round -1 microsecond to 0, a known length of nothing;
  // 1500999 becomes 1500.
  facts.durationMs = reply.durationUs < 0 ? -1 : reply.durationUs / 1000;
  facts.width = int(reply.width);
  facts.height = int(reply.height);
  facts.rotation = int(reply.rotation);
  facts.codec = reply.codec;
  facts.recorded = RecordedTime(reply.recorded);
  facts.hasSound = reply.hasSound;
  // A zero denominator leaves the rate at its default; 30000 over 1001 gives about 29.97.
  if (reply.frameRateDen > 0)
    facts.frameRate = double(reply.frameRateNum) / double(reply.frameRateDen);
  return facts;
}

QImage FrameOf(const video::Reply& reply)
{
  if (reply.frameWidth == 0)
    return {};
  QImage frame(int(reply.frameWidth), int(reply.frameHeight), QImage::Format_RGB32);
  if (frame.isNull())
    throw PLTextException(PL_ERRNO_MEMORY, "Out of memory for a video's frame.");
  // The reply's rows follow each other without padding: at 320 pixels wide a row is 1280 bytes and
  // row 2 starts at byte 2560. The pixels must hold frameHeight such rows.
  const std::size_t row = std::size_t(reply.frameWidth) * 4;
  for (int y = 0; y < frame.height(); ++y) {
    auto* line = frame.scanLine(y);
    std::memcpy(line, reply.pixels.data() + std::size_t(y) * row, row);
    // RGB32 is opaque whatever the helper put there.
    for (std::size_t x = 3; x < row; x += 4)
      line[x] = 0xFF;
  }
  return frame;
}

VideoRead Read(const std::string& path, int frameBox, const VideoLimits& limits)
{
  // A box of 0 asks for the facts alone; a missing frame is then no error.
  const int box = std::clamp(frameBox, 0, video::MaxFrameSide);
  const Clock::time_point deadline = Clock::now() + limits.wall;
  const files::Handle file = files::OpenForReading(path);
  if (!file.IsOpen()) {
    if (errno == ENODEV)
      throw PLTextException(PL_ERRFORMAT_NOT_SUPPORTED, "Not a regular file: " + path);
    ThrowFileError(errno, path);
  }
  std::uint8_t head[64];
  const long long got = files::ReadAt(file, head, sizeof head, 0);
  if (got < 0)
    ThrowFileError(errno, path);
  // Settled in this process, so a file that is no video never costs a helper.
  const PLVideoContainer container = PLSniffVideo(head, std::size_t(got));
  if (container == PLVideoContainer::None)
    throw VideoError(VideoFailure::NotVideo, "Not a video: " + path);

  const std::string helper = VideoHelperPath();
  if (!Executable(helper))
    throw VideoError(VideoFailure::NoHelper, "The video reader " + helper + " cannot be started.");
  // Close-on-exec from the start: a program started by another thread meanwhile would otherwise
  // inherit the writing end and hold the pipe open after the helper had gone.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw VideoError(VideoFailure::NoHelper, std::string("No pipe for the video reader: ") + std::strerror(errno));
  Fd reading(ends[0]), writing(ends[1]);
  // Copies above the standard three, whatever this process has closed.
  Fd input(::fcntl(file.Get(), F_DUPFD_CLOEXEC, 3));
  Fd output(::fcntl(writing.Get(), F_DUPFD_CLOEXEC, 3));
  if (input.Get() < 0 || output.Get() < 0)
    throw VideoError(VideoFailure::NoHelper,
                     std::string("No descriptor for the video reader: ") + std::strerror(errno));
  writing.Close();
  const pid_t pid = StartHelper(helper, std::to_string(box), input.Get(), output.Get(), limits);
  if (pid < 0)
    throw VideoError(VideoFailure::NoHelper,
                     std::string("The video reader cannot be started: ") + std::strerror(errno));
  Helper process(pid);
  // This process must keep no writing end, or the end of the pipe would never show and each
  // reading to the end would last until the deadline.
  output.Close();
  input.Close();

  // The head first, which says how much follows, within the bound the box
  // sets; then exactly that, then the end of the pipe.
  const auto refuse = [&](VideoFailure failure, const std::string& why) {
    // Killed before the wait, because Reap has no time limit and the helper may be stuck writing
    // into a full pipe.
    process.Kill();
    process.Reap();
    throw VideoError(failure, why + path);
  };
  std::uint8_t replyHead[video::ReplyHeadSize];
  std::vector<std::uint8_t> body;
  ReadOutcome outcome = ReadExactly(reading.Get(), replyHead, sizeof replyHead, deadline);
  if (outcome == ReadOutcome::Done) {
    const std::optional<std::size_t> length = video::ParseReplyHead(replyHead, sizeof replyHead, box);
    if (!length)
      refuse(VideoFailure::BadReply, "The video reader's answer is not one of ours: ");
    body.resize(*length);
    outcome = ReadExactly(reading.Get(), body.data(), body.size(), deadline);
    if (outcome == ReadOutcome::Done) {
      // A byte that should not come: Ended is the good answer here.
      std::uint8_t more = 0;
      const ReadOutcome after = ReadExactly(reading.Get(), &more, 1, deadline);
      if (after == ReadOutcome::Done)
        refuse(VideoFailure::BadReply, "The video reader's answer runs past its length: ");
      if (after == ReadOutcome::TooSlow)
        refuse(VideoFailure::TooSlow, "The video reader took too long to end over ");
    }
  }
  if (outcome == ReadOutcome::TooSlow)
    refuse(VideoFailure::TooSlow, "The video reader took too long over ");
  // Closed before the wait, so that a helper still writing gets an error instead of blocking on a
  // pipe nobody reads.
  reading.Close();
  const std::optional<int> status = process.WaitUntil(deadline);
  if (!status) {
    process.Kill();
    process.Reap();
    throw VideoError(VideoFailure::TooSlow, "The video reader took too long to end over " + path);
  }
  // This must come before the general test below, which would report the same status as a helper
  // that stopped.
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 127 && outcome == ReadOutcome::Ended)
    throw VideoError(VideoFailure::NoHelper, "The video reader " + helper + " could not be run.");
  // The exit status is judged before the outcome of the reading, so a crash halfway through the
  // answer is reported as the crash and not as an answer cut short.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    throw VideoError(VideoFailure::Stopped, StatusText(*status) + ": " + path);
  if (outcome != ReadOutcome::Done)
    throw VideoError(VideoFailure::BadReply, "The video reader's answer is cut short: " + path);
  const std::optional<video::Reply> reply = video::ParseReplyBody(body.data(), body.size(), box);
  if (!reply)
    throw VideoError(VideoFailure::BadReply, "The video reader's answer is out of bounds: " + path);
  if (reply->status == video::ReplyStatus::NotVideo)
    throw VideoError(VideoFailure::NotVideo, "Not a video we read (" + reply->message + "): " + path);
  if (reply->status != video::ReplyStatus::Ok)
    throw VideoError(VideoFailure::Unreadable, "The video cannot be read (" + reply->message + "): " + path);
  if (box > 0 && reply->frameWidth == 0)
    throw VideoError(VideoFailure::Unreadable, "No frame of the video can be shown (" + reply->message + "): " + path);

  VideoRead read;
  read.facts = FactsOf(*reply);
  // Taken from the sniffing above, not from the helper's reply.
  read.facts.container = container;
  read.frame = FrameOf(*reply);
  return read;
}

}  // namespace videoclient

// Stopped, BadReply and Unreadable all count as a corrupt file in the general error code; Failure
// kinds stay distinct in m_Failure.
VideoError::VideoError(VideoFailure failure, std::string message)
  : PLTextException(failure == VideoFailure::TooSlow || failure == VideoFailure::NoHelper ? PL_ERRINTERNAL
                    : failure == VideoFailure::NotVideo                                   ? PL_ERRFORMAT_NOT_SUPPORTED
                                                                                          : PL_ERRCORRUPT,
                    std::move(message)),
    m_Failure(failure)
{
}

std::string VideoError::UserText() const
{
  switch (m_Failure) {
  case VideoFailure::NoHelper:
    return LoadStr(StrVideoHelperMissing);
  case VideoFailure::TooSlow:
    return LoadStr(StrVideoTooSlow);
  default:
    return LoadStr(StrVideoUnreadable);
  }
}

std::vector<std::string> VideoFileExtensions()
{
  return {"mp4", "mov", "m4v", "3gp", "mkv", "webm", "avi"};
}

bool IsVideoFile(const std::string& path)
{
  // Enough for every container's mark and Matroska's document type.
  const std::vector<std::uint8_t> head = files::ReadHead(path, 64);
  return !head.empty() && PLSniffFormat(head.data(), head.size()) == PLPictureFormat::Video;
}

std::string VideoHelperPath()
{
  // A stated path wins and is returned untested, as is the installed one at the end; Read checks
  // whichever it gets. Only the helper beside the program is tested here, to decide whether to
  // look further. The folder must end in a slash, since the name is appended directly.
  if (const char* stated = std::getenv("FOTAVO_VIDEO_HELPER"); stated && *stated)
    return stated;
  const std::string folder = ExecutableFolder();
  if (const std::string beside = folder + "fotavo-video"; videoclient::Executable(beside))
    return beside;
  return InstalledHelperFolder(folder) + "fotavo-video";
}

VideoRead ReadVideo(const std::string& path, int frameBox, const VideoLimits& limits)
{
  return videoclient::Read(path, frameBox, limits);
}

std::string VideoDurationText(std::int64_t durationMs)
{
  // Negative durations show as 0:00 and parts of a second are dropped: 59999 gives 0:59, 3725000
  // gives 1:02:05.
  const std::int64_t seconds = std::max<std::int64_t>(0, durationMs) / 1000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return text;
}

std::string VideoCodecLabel(std::string_view codec)
{
  static constexpr std::pair<std::string_view, std::string_view> Labels[] = {
    {"h264", "H.264"},        {"hevc", "HEVC"},         {"vp8", "VP8"},      {"vp9", "VP9"},
    {"av1", "AV1"},           {"mpeg4", "MPEG-4"},      {"h263", "H.263"},   {"mpeg1video", "MPEG-1"},
    {"mpeg2video", "MPEG-2"}, {"mjpeg", "Motion JPEG"}, {"prores", "ProRes"}};
  for (const auto& [name, label] : Labels)
    if (codec == name)
      return std::string(label);
  // A codec not in the table shows its own name in capitals: "theora" becomes "THEORA", and an
  // empty name stays empty.
  std::string upper(codec);
  for (char& c : upper)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string_view VideoMimeType(PLVideoContainer container)
{
  switch (container) {
  case PLVideoContainer::Mp4:
    return "video/mp4";
  case PLVideoContainer::QuickTime:
    return "video/quicktime";
  case PLVideoContainer::M4v:
    return "video/x-m4v";
  case PLVideoContainer::ThreeGp:
    return "video/3gpp";
  case PLVideoContainer::Matroska:
    return "video/x-matroska";
  case PLVideoContainer::WebM:
    return "video/webm";
  case PLVideoContainer::Avi:
    return "video/x-msvideo";
  case PLVideoContainer::None:
    break;
  }
  return {};
}

std::string RecordedTime(std::string_view stated)
{
  // Date and time, then what follows them: fractions of a second, and a
  // zone ("Z", "+0200", "+02:00") or none.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // Copied because sscanf needs a terminating zero, which a view does not promise.
  const std::string text(stated.substr(0, 64));
  // Six counts the numbers alone: the skipped separator and %n add nothing to sscanf's result.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                  &used) != 6)
    return {};
  // Second 60 admits a leap second. The tests below zero are needed because %2d also accepts a
  // sign, as in "-1".
  if (year < 1971 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60 || hour < 0 || minute < 0 || second < 0)
    return {};
  // For "2024-05-01T10:20:30.000000Z" used is 19, the rest is ".000000Z", and dropping the
  // fraction leaves "Z".
  std::string_view rest = std::string_view(text).substr(std::size_t(used));
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
      rest.remove_prefix(1);
  }
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  // With an offset the stated time is already the clock time of the place of recording, so it is
  // kept and the offset dropped: 10:20:30+0200 stays 10:20:30. With "Z", a computer two hours
  // ahead of UTC shows 12:20:30.
  const bool offsetGiven = !rest.empty() && (rest.front() == '+' || rest.front() == '-');
  if (!offsetGiven) {
    // UTC ("Z", or nothing, as MP4's creation time always is): shown in this
    // computer's time zone.
    const std::time_t utc = ::timegm(&when);
    std::tm local{};
    if (!::localtime_r(&utc, &local))
      return {};
    when = local;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min, when.tm_sec);
  return out;
}
