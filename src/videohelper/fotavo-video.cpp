// fotavo-video: the program's video helper. Reads the video on its standard
// input, writes what it found (VideoReply.h) on its standard output, and
// ends. The program starts it for each video with limits on its processor
// time and memory and kills it when it takes too long, so that a damaged or
// hostile video can cost no more than its own thumbnail.
//
//   fotavo-video BOX < video > reply
//
// BOX: the largest side of the frame wanted, 0 for the facts alone.
#include "display/VideoReply.h"
#include "videohelper/VideoProbe.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <unistd.h>

namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return false;
    data += done;
    size -= std::size_t(done);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BOX < video > reply\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long box = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || box < 0 || box > video::MaxFrameSide) {
    std::fprintf(stderr, "%s: BOX is 0 to %d\n", argv[0], video::MaxFrameSide);
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  try {
    video::FileSource source(STDIN_FILENO);
    const std::vector<std::uint8_t> reply = EncodeReply(video::Probe(source, int(box)));
    if (!WriteAll(STDOUT_FILENO, reply.data(), reply.size()))
      return 1;
  } catch (const std::bad_alloc&) {
    return 3;
  }
  // Nothing to clean up that the system does not: leave at once.
  std::fflush(nullptr);
  ::_exit(0);
}
