/*
 * Reads a video through a Source and answers with its facts and, when box is above 0, one BGRA
 * still, avoiding black frames where it can. Probe lets FFmpeg open the container through
 * ReadPacket and SeekPacket, picks a stream with VideoStream, fills the Reply and opens a decoder.
 * FrameSearch then seeks a tenth of the way in and tries single keyframes, then frames in
 * sequence; Scale makes each into a small picture and Take judges it and keeps the best. The Io
 * and its AVIOContext must outlive the format context, which the order of Probe's locals ensures.
 */
#include "videohelper/VideoProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace video {

long long FileSource::ReadAt(std::uint8_t* data, std::size_t n, std::uint64_t offset)
{
  // A larger offset would not survive the cast to off_t. It lies past the end of any file, so it
  // reads as the end.
  if (offset > std::uint64_t(std::numeric_limits<off_t>::max()))
    return 0;
  for (;;) {
    // pread leaves the descriptor's own position alone. It may return fewer bytes than asked for;
    // only a read interrupted by a signal is tried again, and any other error goes back as -1.
    const ssize_t got = ::pread(m_Fd, data, n, off_t(offset));
    if (got >= 0 || errno != EINTR)
      return got;
  }
}

long long FileSource::Size()
{
  struct stat info {};
  // -1 for a pipe or a device, whose st_size is no length; SeekPacket then refuses what needs the
  // size.
  return ::fstat(m_Fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : -1;
}

long long MemorySource::ReadAt(std::uint8_t* data, std::size_t n, std::uint64_t offset)
{
  // Must come first: past this check the subtraction below cannot wrap and the offset fits in
  // size_t.
  if (offset >= m_Size)
    return 0;
  const std::size_t count = std::min<std::size_t>(n, m_Size - std::size_t(offset));
  std::memcpy(data, m_Data + offset, count);
  return static_cast<long long>(count);
}

// Black means that fewer than one pixel in fifty has a luma above 40: of 10000 pixels, 199 bright
// ones give 9950 < 10000 and count as black, 200 do not. With a count of 0 the answer is false.
bool LooksBlack(const std::uint8_t* pixels, std::size_t count)
{
  std::size_t bright = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = pixels + 4 * i;
    // Rec. 709 luma in 8 bits: blue, green, red.
    const unsigned luma = (19u * p[0] + 183u * p[1] + 54u * p[2]) >> 8;
    bright += luma > 40 ? 1 : 0;
  }
  return bright * 50 < count;
}

namespace {

constexpr int IoBufferSize = 64 * 1024;
// How far the frame search goes: keyframes first, then every frame.
constexpr int KeyframesLooked = 8;
constexpr int FramesLooked = 150;
// Packets read past without finding what is looked for: a stream whose
// packets are all of other streams, or never key, is given up.
constexpr int PacketsPerSearch = 4000;

// One deleter for all the FFmpeg objects held here: the overload for the pointer's type picks the
// matching free function.
struct Deleters {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(SwsContext* context) const { sws_freeContext(context); }
  void operator()(AVIOContext* io) const
  {
    // FFmpeg may have replaced the buffer it was given, so the one the context holds now is freed.
    // avio_context_free does not free it.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleters>;

// What FFmpeg hands back to the two callbacks as opaque. A Source has no position of its own, so
// the reading position is kept here; size is -1 when unknown.
struct Io {
  Source* source;
  std::uint64_t position = 0;
  long long size = -1;
};

int ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
  Io& io = *static_cast<Io*>(opaque);
  if (size <= 0)
    return 0;
  const long long got = io.source->ReadAt(buffer, std::size_t(size), io.position);
  if (got < 0)
    return AVERROR(EIO);
  // FFmpeg expects the end as AVERROR_EOF, not as a count of 0.
  if (got == 0)
    return AVERROR_EOF;
  io.position += std::uint64_t(got);
  return int(got);
}

std::int64_t SeekPacket(void* opaque, std::int64_t offset, int whence)
{
  Io& io = *static_cast<Io*>(opaque);
  // AVSEEK_FORCE is a flag mixed into whence; left in, it would match none of the cases below.
  whence &= ~AVSEEK_FORCE;
  // A question rather than a seek: the position stays where it is.
  if (whence == AVSEEK_SIZE)
    return io.size >= 0 ? io.size : AVERROR(ENOSYS);
  std::int64_t base = 0;
  if (whence == SEEK_CUR)
    base = std::int64_t(io.position);
  else if (whence == SEEK_END) {
    if (io.size < 0)
      return AVERROR(ENOSYS);
    base = io.size;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  // base is never negative, so the sum can overflow only upwards. A target before the start is
  // refused with the position unchanged; one past the end is accepted, and the next read finds the
  // end there.
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
    return AVERROR(EINVAL);
  io.position = std::uint64_t(base + offset);
  return std::int64_t(io.position);
}

// No container gets to open a file or a URL of its own choosing.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
  return AVERROR(EPERM);
}

// VideoStream passes over a stream whose codec is not listed, so a file holding only such streams
// is answered as NotVideo.
bool CodecAllowed(AVCodecID id)
{
  switch (id) {
  case AV_CODEC_ID_H264:
  case AV_CODEC_ID_HEVC:
  case AV_CODEC_ID_VP8:
  case AV_CODEC_ID_VP9:
  case AV_CODEC_ID_AV1:
  case AV_CODEC_ID_MPEG4:
  case AV_CODEC_ID_H263:
  case AV_CODEC_ID_MPEG1VIDEO:
  case AV_CODEC_ID_MPEG2VIDEO:
  case AV_CODEC_ID_MJPEG:
  case AV_CODEC_ID_PRORES:
    return true;
  default:
    return false;
  }
}

const AVCodec* DecoderFor(AVCodecID id)
{
  // FFmpeg's own AV1 decoder needs a hardware decoder underneath; dav1d
  // decodes on the processor.
  if (id == AV_CODEC_ID_AV1)
    if (const AVCodec* dav1d = avcodec_find_decoder_by_name("libdav1d"))
      return dav1d;
  // May be null when this FFmpeg was built without the decoder; Probe reports that by the codec's
  // name.
  return avcodec_find_decoder(id);
}

std::string ErrorText(const char* what, int error)
{
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return std::string(what) + ": " + text;
}

// The clockwise turn the stream asks its frames to be shown at, to the
// nearest quarter; 0 when it says none or something else.
std::uint32_t RotationOf(const AVStream& stream)
{
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The matrix is nine 32-bit values; a shorter block would be read past its end.
  if (!matrix || size < 9 * sizeof(std::int32_t))
    return 0;
  std::int32_t values[9];
  std::memcpy(values, matrix, sizeof values);
  const double angle = av_display_rotation_get(values);
  if (!std::isfinite(angle))
    return 0;
  // av_display_rotation_get gives the turn anticlockwise.
  const long turn = std::lround(-angle);
  // The remainder keeps its sign in C++, hence the added 360: an angle of 90 gives a turn of -90,
  // and -90 + 360 = 270. A turn of 45 is no quarter and gives 0.
  const long quarter = ((turn % 360) + 360) % 360;
  return quarter % 90 == 0 ? std::uint32_t(quarter) : 0;
}

std::string TagOf(const AVDictionary* tags, const char* key)
{
  const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
  // The file decides how long a tag is; at most 64 bytes of it go into the reply. A missing tag
  // gives an empty string.
  return entry && entry->value ? std::string(entry->value).substr(0, 64) : std::string();
}

// The local time a phone writes before the UTC time every MP4 carries.
std::string RecordedOf(const AVFormatContext& format, const AVStream& stream)
{
  // The first key with a non-empty text wins, and the container's tags go before the stream's own.
  for (const char* key : {"com.apple.quicktime.creationdate", "creation_time", "date"})
    if (std::string text = TagOf(format.metadata, key); !text.empty())
      return text;
  return TagOf(stream.metadata, "creation_time");
}

// The frame's size as shown: square pixels, then turned.
void ShownSize(int width, int height, AVRational aspect, std::uint32_t rotation, std::uint32_t& shownWidth,
               std::uint32_t& shownHeight)
{
  // Only the width is stretched: 1440 x 1080 with pixels of 4:3 becomes 1920 x 1080, and turned by
  // 90 it is 1080 x 1920. An aspect that is not positive counts as square.
  double w = width;
  if (aspect.num > 0 && aspect.den > 0)
    w = w * aspect.num / aspect.den;
  // Clamped while still a double, since converting one that does not fit the integer type is
  // undefined.
  w = std::clamp(std::round(w), 1.0, double(MaxVideoSide));
  shownWidth = std::uint32_t(w);
  shownHeight = std::uint32_t(std::clamp(height, 1, int(MaxVideoSide)));
  if (rotation == 90 || rotation == 270)
    std::swap(shownWidth, shownHeight);
}

// Rows lie without gaps, 4 bytes to a pixel. Empty pixels mean that there is no picture.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// The BGRA picture turned clockwise by a quarter, a half or three.
Picture Turned(Picture picture, std::uint32_t rotation)
{
  if (rotation == 0)
    return picture;
  const std::uint32_t w = picture.width, h = picture.height;
  Picture turned;
  turned.width = rotation == 180 ? w : h;
  turned.height = rotation == 180 ? h : w;
  turned.pixels.resize(picture.pixels.size());
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t tx = 0, ty = 0;
      // Each source pixel is sent to its new place. With w = 2 and h = 3 the result is 3 x 2: (0,
      // 0) goes to (2, 0), the top right, and (1, 2) to (0, 1), the bottom left.
      if (rotation == 90) {
        tx = h - 1 - y;
        ty = x;
      } else if (rotation == 180) {
        tx = w - 1 - x;
        ty = h - 1 - y;
      } else {
        // Three quarters, the only turn left: the top left pixel goes to the bottom left, (0, w -
        // 1).
        tx = y;
        ty = w - 1 - x;
      }
      std::memcpy(&turned.pixels[(std::size_t(ty) * turned.width + tx) * 4],
                  &picture.pixels[(std::size_t(y) * w + x) * 4], 4);
    }
  return turned;
}

// Frames pass from m_Packet through the decoder to m_Frame, are scaled into m_Picture, and the
// best so far is kept in m_Best. The format, stream and decoder are borrowed and must outlive the
// search. Find moves m_Best out, so a search serves for one call.
class FrameSearch {
public:
  FrameSearch(AVFormatContext& format, AVStream& stream, AVCodecContext& decoder, int box, std::uint32_t rotation)
    : m_Format(format), m_Stream(stream), m_Decoder(decoder), m_Box(box), m_Rotation(rotation)
  {
    m_Packet.reset(av_packet_alloc());
    m_Frame.reset(av_frame_alloc());
  }

  // The size of the last frame decoded, as shown (square pixels, turned).
  std::uint32_t ShownWidth() const { return m_ShownWidth; }
  std::uint32_t ShownHeight() const { return m_ShownHeight; }

  // The frame chosen, or an empty picture with the reason in error.
  Picture Find(std::int64_t fromUs, std::string& error)
  {
    // The constructor cannot report a failed allocation, so it is caught here.
    if (!m_Packet || !m_Frame) {
      error = "out of memory";
      return {};
    }
    // Keyframes alone cost a decode each and cover the most ground.
    SeekTo(fromUs);
    for (int tried = 0; tried < KeyframesLooked; ++tried) {
      if (!NextKeyPacket())
        break;
      // The order matters: Take judges the m_Picture that DecodeAlone has just filled. A black
      // keyframe may still stay in m_Best as the brightest so far, and the second pass competes
      // with it.
      if (DecodeAlone() && Take())
        return std::move(m_Best);
    }
    // All black: the frames between, from the start again.
    SeekTo(fromUs);
    // A seek moves only the demuxer; the decoder has to be told separately to forget what came
    // before.
    avcodec_flush_buffers(&m_Decoder);
    for (int frames = 0; frames < FramesLooked;) {
      const int got = NextFrame();
      if (got < 0)
        break;
      // The step only fed the decoder or had a frame it could not scale, so it does not count
      // towards FramesLooked.
      if (got == 0)
        continue;
      ++frames;
      if (Take())
        return std::move(m_Best);
    }
    // A film that is black throughout still gives its brightest frame. An error met on the way is
    // passed on only when there is no picture at all.
    if (m_Best.pixels.empty())
      error = m_LastError.empty() ? "no frame could be decoded" : m_LastError;
    return std::move(m_Best);
  }

private:
  void SeekTo(std::int64_t us)
  {
    // The search before may have run to the end; left set, NextFrame would stop as soon as the
    // decoder asked for data.
    m_Ended = false;
    // From microseconds to the stream's units: 2000000 us at a time base of 1/90000 is 180000. The
    // stream's clock need not begin at 0, so its start is added.
    std::int64_t ts = av_rescale_q(us, AVRational{1, 1000000}, m_Stream.time_base);
    if (m_Stream.start_time != AV_NOPTS_VALUE)
      ts += m_Stream.start_time;
    // BACKWARD asks for a keyframe at or before the time, where decoding can begin. If that fails,
    // a jump to the first byte is tried, and reading goes on from wherever that leaves the
    // demuxer.
    if (av_seek_frame(&m_Format, m_Stream.index, ts, AVSEEK_FLAG_BACKWARD) < 0)
      av_seek_frame(&m_Format, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
  }

  // The next packet of the stream into m_Packet; false at the end.
  bool NextPacket()
  {
    for (int reads = 0; reads < PacketsPerSearch; ++reads) {
      av_packet_unref(m_Packet.get());
      const int result = av_read_frame(&m_Format, m_Packet.get());
      if (result < 0) {
        // The end of the file is ordinary; any other error is kept for Find's message.
        if (result != AVERROR_EOF)
          m_LastError = ErrorText("read", result);
        m_Ended = true;
        return false;
      }
      if (m_Packet->stream_index == m_Stream.index)
        return true;
    }
    // Giving up counts as the end, so that NextFrame goes on to drain the decoder.
    m_Ended = true;
    return false;
  }

  bool NextKeyPacket()
  {
    // This limit counts packets of our own stream; NextPacket has its own for those of other
    // streams in between.
    for (int reads = 0; reads < PacketsPerSearch; ++reads) {
      if (!NextPacket())
        return false;
      if (m_Packet->flags & AV_PKT_FLAG_KEY)
        return true;
    }
    return false;
  }

  // The key packet alone, drained: the decoder is left empty.
  bool DecodeAlone()
  {
    bool got = false;
    if (int result = avcodec_send_packet(&m_Decoder, m_Packet.get()); result < 0)
      m_LastError = ErrorText("decode", result);
    // A null packet starts the drain: a decoder that reorders frames may hold this one back until
    // it knows that no more data comes.
    avcodec_send_packet(&m_Decoder, nullptr);
    for (;;) {
      const int result = avcodec_receive_frame(&m_Decoder, m_Frame.get());
      if (result < 0)
        break;
      // Only the first frame that can be scaled is used; the others are still read out until the
      // decoder has none left.
      if (!got)
        got = Scale();
      av_frame_unref(m_Frame.get());
    }
    // After a drain the decoder takes no more packets until it is flushed.
    avcodec_flush_buffers(&m_Decoder);
    return got;
  }

  // 1: a frame scaled into m_Picture; 0: none yet; -1: the end.
  int NextFrame()
  {
    // Frames are asked for before a packet is sent, so that the decoder has room for the packet.
    const int result = avcodec_receive_frame(&m_Decoder, m_Frame.get());
    if (result == 0) {
      const bool scaled = Scale();
      av_frame_unref(m_Frame.get());
      return scaled ? 1 : 0;
    }
    if (result == AVERROR_EOF)
      return -1;
    if (result != AVERROR(EAGAIN)) {
      m_LastError = ErrorText("decode", result);
      return -1;
    }
    if (m_Ended)
      return -1;
    if (NextPacket()) {
      // A damaged packet only leaves its error behind; the search goes on with the next one.
      if (const int sent = avcodec_send_packet(&m_Decoder, m_Packet.get()); sent < 0 && sent != AVERROR(EAGAIN))
        m_LastError = ErrorText("decode", sent);
    } else {
      // NextPacket has set m_Ended. The null packet makes the decoder give out the frames it still
      // holds, which the next calls collect until AVERROR_EOF.
      avcodec_send_packet(&m_Decoder, nullptr);
    }
    return 0;
  }

  bool Scale()
  {
    const AVFrame& frame = *m_Frame;
    if (frame.width <= 0 || frame.height <= 0 || frame.format < 0)
      return false;
    // The frame's own pixel shape goes before the one the stream states.
    const AVRational aspect =
      frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : m_Stream.sample_aspect_ratio;
    ShownSize(frame.width, frame.height, aspect, m_Rotation, m_ShownWidth, m_ShownHeight);
    // Fitted before turning: the box is square, so only the sides swap.
    std::uint32_t w = m_ShownWidth, h = m_ShownHeight;
    if (m_Rotation == 90 || m_Rotation == 270)
      std::swap(w, h);
    // Never enlarges. 1920 x 1080 in a box of 256 becomes 256 x 144. As w is already the width in
    // square pixels, the same scaling also undoes the pixel shape. A very thin picture keeps at
    // least one pixel a side.
    const double scale = std::min(1.0, double(m_Box) / double(std::max(w, h)));
    m_Width = std::max(1, int(std::lround(w * scale)));
    m_Height = std::max(1, int(std::lround(h * scale)));
    // The cached call reuses the old context or frees it and makes another, so ownership is given
    // up to it and the result taken back. Frames may change size or format midway.
    m_Scaler.reset(sws_getCachedContext(m_Scaler.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                        m_Width, m_Height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_Scaler) {
      m_LastError = "cannot scale the frame";
      return false;
    }
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (described && !(described->flags & AV_PIX_FMT_FLAG_RGB)) {
      // Unstated, high definition is BT.709 and the rest BT.601, as players
      // take it.
      int space = frame.colorspace;
      if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB || space == AVCOL_SPC_RESERVED)
        space = frame.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
      const bool full = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
                        frame.format == AV_PIX_FMT_YUVJ422P || frame.format == AV_PIX_FMT_YUVJ444P;
      // Whatever range the frame has, the output is full range. Brightness stays at 0, and
      // contrast and saturation at 1, which is 1 << 16 in this fixed point.
      sws_setColorspaceDetails(m_Scaler.get(), sws_getCoefficients(space), full ? 1 : 0,
                               sws_getCoefficients(AVCOL_SPC_BT709), 1, 0, 1 << 16, 1 << 16);
    }
    m_Picture.width = std::uint32_t(m_Width);
    m_Picture.height = std::uint32_t(m_Height);
    m_Picture.pixels.assign(std::size_t(m_Width) * std::size_t(m_Height) * 4, 0);
    std::uint8_t* planes[4] = {m_Picture.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {m_Width * 4, 0, 0, 0};
    if (sws_scale(m_Scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != m_Height) {
      m_LastError = "cannot scale the frame";
      return false;
    }
    // Alpha is set to opaque everywhere, also for a source that carries its own.
    for (std::size_t i = 3; i < m_Picture.pixels.size(); i += 4)
      m_Picture.pixels[i] = 255;
    return true;
  }

  // Keeps m_Picture when it is the brightest yet; true when it is not black.
  bool Take()
  {
    const std::size_t count = m_Picture.pixels.size() / 4;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &m_Picture.pixels[4 * i];
      sum += p[0] + p[1] + p[2];
    }
    const bool black = LooksBlack(m_Picture.pixels.data(), count);
    // The first picture is always kept, so m_Best is filled after any call. One that is not black
    // replaces it even with a smaller sum, because Find returns m_Best at once. Turning waits
    // until here, so that rejected frames are not turned.
    if (m_Best.pixels.empty() || sum > m_BestSum || !black) {
      m_Best = Turned(m_Picture, m_Rotation);
      m_BestSum = sum;
    }
    return !black;
  }

  AVFormatContext& m_Format;
  AVStream& m_Stream;
  AVCodecContext& m_Decoder;
  const int m_Box;
  const std::uint32_t m_Rotation;
  std::uint32_t m_ShownWidth = 0, m_ShownHeight = 0;
  int m_Width = 1, m_Height = 1;
  Owned<AVPacket> m_Packet;
  Owned<AVFrame> m_Frame;
  Owned<SwsContext> m_Scaler;
  Picture m_Picture;
  // Already turned, unlike m_Picture.
  Picture m_Best;
  std::uint64_t m_BestSum = 0;
  // No more packets are to be had since the last SeekTo.
  bool m_Ended = false;
  std::string m_LastError;
};

Reply Failure(ReplyStatus status, std::string message)
{
  Reply reply;
  reply.status = status;
  reply.message = std::move(message);
  return reply;
}

// The stream shown as the video: the largest of those we decode that is not
// a cover picture.
AVStream* VideoStream(AVFormatContext& format)
{
  AVStream* best = nullptr;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    AVStream* stream = format.streams[i];
    const AVCodecParameters& parameters = *stream->codecpar;
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
        !CodecAllowed(parameters.codec_id))
      continue;
    // In 64 bits, as the product of two stated sizes may not fit an int. Of streams with equal
    // areas the first is kept.
    const auto area = [](const AVStream* s) {
      return std::int64_t(s->codecpar->width) * std::int64_t(s->codecpar->height);
    };
    if (!best || area(stream) > area(best))
      best = stream;
  }
  return best;
}

std::int64_t DurationUs(const AVFormatContext& format, const AVStream& stream)
{
  // The container's duration is already in microseconds, FFmpeg's own unit; the stream's has to be
  // converted. -1 means unknown.
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
    return format.duration;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && stream.time_base.num > 0 && stream.time_base.den > 0)
    return av_rescale_q(stream.duration, stream.time_base, AVRational{1, 1000000});
  return -1;
}

}  // namespace

Reply Probe(Source& source, int box)
{
  box = std::clamp(box, 0, MaxFrameSide);
  Io io{&source, 0, source.Size()};
  // From av_malloc, because FFmpeg may free or replace the buffer itself.
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferSize));
  if (!buffer)
    return Failure(ReplyStatus::Failed, "out of memory");
  Owned<AVIOContext> ioContext(avio_alloc_context(buffer, IoBufferSize, 0, &io, ReadPacket, nullptr, SeekPacket));
  if (!ioContext) {
    // Without a context the buffer still belongs to us.
    av_free(buffer);
    return Failure(ReplyStatus::Failed, "out of memory");
  }

  AVFormatContext* opening = avformat_alloc_context();
  if (!opening)
    return Failure(ReplyStatus::Failed, "out of memory");
  opening->pb = ioContext.get();
  // Tells FFmpeg that pb is ours: closing the format leaves it alone, and ioContext frees it
  // afterwards.
  opening->flags |= AVFMT_FLAG_CUSTOM_IO;
  opening->io_open = RefuseOpen;
  // Only these demuxers may take the data. The context frees the string itself, so it must be an
  // FFmpeg allocation.
  opening->format_whitelist = av_strdup("mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi");
  if (int result = avformat_open_input(&opening, nullptr, nullptr, nullptr); result < 0) {
    // avformat_open_input frees the context when it fails.
    return Failure(ReplyStatus::NotVideo, ErrorText("open", result));
  }
  Owned<AVFormatContext> format(opening);

  AVStream* stream = VideoStream(*format);
  if (!stream)
    return Failure(ReplyStatus::NotVideo, "no video stream we can decode");
  // Lets the demuxer drop the packets of other streams, the sound among them, before they reach
  // NextPacket.
  for (unsigned i = 0; i < format->nb_streams; ++i)
    format->streams[i]->discard = format->streams[i] == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

  Reply reply;
  reply.status = ReplyStatus::Ok;
  reply.durationUs = DurationUs(*format, *stream);
  reply.rotation = RotationOf(*stream);
  const AVCodecParameters& parameters = *stream->codecpar;
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    reply.frameRateNum = std::uint32_t(rate.num);
    reply.frameRateDen = std::uint32_t(rate.den);
  }
  for (unsigned i = 0; i < format->nb_streams; ++i)
    reply.hasSound |= format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  reply.codec = avcodec_get_name(parameters.codec_id);
  reply.recorded = RecordedOf(*format, *stream);

  const AVCodec* codec = DecoderFor(parameters.codec_id);
  Owned<AVCodecContext> decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
  // From here on a failure changes the status but keeps the facts already gathered in the reply.
  if (!decoder) {
    reply.status = ReplyStatus::Failed;
    reply.message = "no decoder for " + reply.codec;
    return reply;
  }
  if (int result = avcodec_parameters_to_context(decoder.get(), &parameters); result < 0) {
    reply.status = ReplyStatus::Failed;
    reply.message = ErrorText("decoder", result);
    return reply;
  }
  decoder->pkt_timebase = stream->time_base;
  // Two cores are what a thumbnail may take; slices, since frame threads
  // would hold every frame back by one per thread.
  decoder->thread_count = 2;
  decoder->thread_type = FF_THREAD_SLICE;
  if (int result = avcodec_open2(decoder.get(), codec, nullptr); result < 0) {
    reply.status = ReplyStatus::Failed;
    reply.message = ErrorText("decoder", result);
    return reply;
  }
  // The size the stream states; the decoder's when the container did not say.
  const int width = parameters.width > 0 ? parameters.width : decoder->width;
  const int height = parameters.height > 0 ? parameters.height : decoder->height;
  if (width > 0 && height > 0) {
    const AVRational aspect =
      stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : parameters.sample_aspect_ratio;
    ShownSize(width, height, aspect, reply.rotation, reply.width, reply.height);
  }
  // Facts alone were asked for. The decoder has been opened by now, so Ok tells that much of it
  // too.
  if (box == 0)
    return reply;

  FrameSearch search(*format, *stream, *decoder, box, reply.rotation);
  // A film of 60 s is searched from 6 s on; one of unknown length from its start.
  const std::int64_t from = reply.durationUs > 0 ? reply.durationUs / 10 : 0;
  Picture frame = search.Find(from, reply.message);
  // Without a picture the status stays Ok: the facts hold, and the message says why there is no
  // frame.
  if (frame.pixels.empty())
    return reply;
  // The frames' own size wins over what the container states.
  reply.width = search.ShownWidth();
  reply.height = search.ShownHeight();
  reply.message.clear();
  reply.frameWidth = frame.width;
  reply.frameHeight = frame.height;
  reply.pixels = std::move(frame.pixels);
  return reply;
}

}  // namespace video
