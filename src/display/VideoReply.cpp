/*
 * Packs a Reply into a length-prefixed byte message and unpacks it again, refusing whatever breaks
 * the bounds. EncodeReply and ParseReplyBody go through the same fields in the same order, so a
 * field added or moved in one must follow in the other and in the size constants. A reader passes
 * the head to ParseReplyHead first, then a body of the length it returns to ParseReplyBody, with
 * the same maxSide both times. No state is kept between calls.
 */
#include "display/VideoReply.h"

#include <algorithm>
#include <cstring>

namespace video {

namespace {

// status, duration, width, height, rotation, frame rate, sound
constexpr std::size_t FactsSize = 4 + 8 + 4 + 4 + 4 + 4 + 4 + 1;
constexpr std::size_t TextsMaxSize = 3 * (1 + 255);
constexpr std::size_t FrameHeadSize = 4 + 4;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
  // Shifting gives the same bytes on any machine: 0x01020304 goes out as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(std::uint8_t(value >> shift));
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
  for (int shift = 0; shift < 64; shift += 8)
    out.push_back(std::uint8_t(value >> shift));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text)
{
  // The cut keeps the length byte true to what follows: a text of 300 bytes is written as 255 and
  // its first 255 bytes.
  const std::size_t length = std::min<std::size_t>(text.size(), 255);
  out.push_back(std::uint8_t(length));
  out.insert(out.end(), text.begin(), text.begin() + std::ptrdiff_t(length));
}

// Reads the body front to back; any read past its end fails the cursor for
// good.
class Cursor {
public:
  // The bytes are borrowed, not copied, and must outlive the cursor.
  Cursor(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Left(size) {}

  bool Ok() const { return m_Ok; }
  std::size_t Left() const { return m_Left; }

  const std::uint8_t* Take(std::size_t n)
  {
    // Comparing n with what is left, before the pointer moves, keeps an oversized n from taking it
    // out of the buffer.
    if (!m_Ok || n > m_Left) {
      m_Ok = false;
      return nullptr;
    }
    const std::uint8_t* at = m_Data;
    m_Data += n;
    m_Left -= n;
    return at;
  }

  // Gives 0 once the cursor has failed, so a caller can read a run of fields and ask Ok() once at
  // the end.
  std::uint32_t U32()
  {
    const std::uint8_t* at = Take(4);
    if (!at)
      return 0;
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
  }

  std::uint64_t U64()
  {
    // A statement of its own, because the operands of | may be evaluated in either order and the
    // low half must be read first.
    const std::uint64_t low = U32();
    return low | std::uint64_t(U32()) << 32;
  }

  std::uint8_t U8()
  {
    const std::uint8_t* at = Take(1);
    return at ? *at : 0;
  }

  std::string Text()
  {
    const std::size_t length = U8();
    const std::uint8_t* at = Take(length);
    if (!at)
      return {};
    std::string text(reinterpret_cast<const char*>(at), length);
    // Bytes from 0x80 up are caught whether char is signed (negative, so below 0x20) or unsigned
    // (above 0x7e).
    for (char& c : text)
      if (c < 0x20 || c > 0x7e)
        c = '?';
    return text;
  }

private:
  const std::uint8_t* m_Data;
  std::size_t m_Left;
  bool m_Ok = true;
};

int ClampedSide(int maxSide)
{
  return std::clamp(maxSide, 0, MaxFrameSide);
}

}  // namespace

std::size_t MaxBodySize(int maxSide)
{
  // Clamped before it is squared: a maxSide of 0 or less leaves 33 + 768 + 8 = 809 bytes, without
  // room for pixels.
  const std::size_t side = std::size_t(ClampedSide(maxSide));
  return FactsSize + TextsMaxSize + FrameHeadSize + side * side * 4;
}

std::vector<std::uint8_t> EncodeReply(const Reply& reply)
{
  std::vector<std::uint8_t> body;
  body.reserve(FactsSize + TextsMaxSize + FrameHeadSize + reply.pixels.size());
  Put32(body, std::uint32_t(reply.status));
  Put64(body, std::uint64_t(reply.durationUs));
  Put32(body, reply.width);
  Put32(body, reply.height);
  Put32(body, reply.rotation);
  Put32(body, reply.frameRateNum);
  Put32(body, reply.frameRateDen);
  body.push_back(reply.hasSound ? 1 : 0);
  PutText(body, reply.codec);
  PutText(body, reply.recorded);
  PutText(body, reply.message);
  Put32(body, reply.frameWidth);
  Put32(body, reply.frameHeight);
  body.insert(body.end(), reply.pixels.begin(), reply.pixels.end());

  std::vector<std::uint8_t> out(std::begin(ReplyMagic), std::end(ReplyMagic));
  // The length precedes the body, so the body is built first.
  Put32(out, std::uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::optional<std::size_t> ParseReplyHead(const std::uint8_t* head, std::size_t size, int maxSide)
{
  if (head == nullptr || size != ReplyHeadSize || std::memcmp(head, ReplyMagic, sizeof ReplyMagic) != 0)
    return std::nullopt;
  Cursor cursor(head + 4, 4);
  const std::size_t length = cursor.U32();
  // Checked here so that the caller can size its buffer by the result.
  if (length > MaxBodySize(maxSide))
    return std::nullopt;
  return length;
}

std::optional<Reply> ParseReplyBody(const std::uint8_t* body, std::size_t size, int maxSide)
{
  if (body == nullptr || size > MaxBodySize(maxSide))
    return std::nullopt;
  const std::uint32_t side = std::uint32_t(ClampedSide(maxSide));
  Cursor cursor(body, size);
  Reply reply;
  const std::uint32_t status = cursor.U32();
  // Checked before the cast, with Failed as the highest value: a status added after it is refused
  // until this bound moves.
  if (status > std::uint32_t(ReplyStatus::Failed))
    return std::nullopt;
  reply.status = ReplyStatus(status);
  reply.durationUs = std::int64_t(cursor.U64());
  reply.width = cursor.U32();
  reply.height = cursor.U32();
  reply.rotation = cursor.U32();
  reply.frameRateNum = cursor.U32();
  reply.frameRateDen = cursor.U32();
  const std::uint8_t sound = cursor.U8();
  reply.codec = cursor.Text();
  reply.recorded = cursor.Text();
  reply.message = cursor.Text();
  reply.frameWidth = cursor.U32();
  reply.frameHeight = cursor.U32();
  // Fields missing from a short body have read as 0 up to here; this one check refuses them all.
  if (!cursor.Ok())
    return std::nullopt;
  if (reply.durationUs < -1 || reply.width > MaxVideoSide || reply.height > MaxVideoSide || sound > 1)
    return std::nullopt;
  if (reply.rotation != 0 && reply.rotation != 90 && reply.rotation != 180 && reply.rotation != 270)
    return std::nullopt;
  if ((reply.frameRateNum == 0) != (reply.frameRateDen == 0))
    return std::nullopt;
  reply.hasSound = sound == 1;
  if (reply.frameWidth > side || reply.frameHeight > side || (reply.frameWidth == 0) != (reply.frameHeight == 0))
    return std::nullopt;
  // Both sides are at most MaxFrameSide: the product cannot overflow.
  const std::size_t pixelBytes = std::size_t(reply.frameWidth) * reply.frameHeight * 4;
  // Equality refuses both missing and surplus bytes: a 2 x 3 frame needs exactly 24.
  if (cursor.Left() != pixelBytes)
    return std::nullopt;
  const std::uint8_t* pixels = cursor.Take(pixelBytes);
  if (pixelBytes > 0)
    reply.pixels.assign(pixels, pixels + pixelBytes);
  // Only a video that was read carries facts and a frame.
  if (reply.status != ReplyStatus::Ok && (reply.frameWidth != 0 || reply.width != 0))
    return std::nullopt;
  return reply;
}

}  // namespace video
