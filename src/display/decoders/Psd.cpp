// Photoshop PSD (version 1): the merged composite image that follows the
// layer section. Layers themselves are skipped; the composite is what
// Photoshop shows with all layers visible, which is all an album needs. An
// ICC profile among the image resources brings grey, indexed, RGB and CMYK
// pictures to sRGB.
#include "display/ColourProfile.h"
#include "display/decoders/ByteCursor.h"
#include "display/decoders/Decoders.h"
#include "display/decoders/PackBits.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum PsdMode : uint16_t {
  ModeBitmap = 0,
  ModeGrey = 1,
  ModeIndexed = 2,
  ModeRgb = 3,
  ModeCmyk = 4,
  ModeMultichannel = 7,
  ModeDuotone = 8,
  ModeLab = 9,
};

// Photoshop itself refuses larger documents in a version 1 file.
constexpr uint32_t MaxSide = 30000;
constexpr uint16_t MaxChannels = 56;

constexpr FormatErrors Errors("PSD");

struct PsdHeader {
  int width = 0;
  int height = 0;
  int channels = 0;
  int depth = 0;  // bits per channel
  uint16_t mode = 0;
};

PsdHeader ReadHeader(ByteCursor& in)
{
  const uint8_t* signature = in.Take(4);
  if (std::memcmp(signature, "8BPS", 4) != 0)
    in.WrongSignature("not a Photoshop file.");
  const uint16_t version = in.U16BE();
  if (version != 1)
    Errors.Unsupported("version " + std::to_string(version) + " files are not supported.");
  in.Skip(6);
  PsdHeader h;
  h.channels = in.U16BE();
  const uint32_t height = in.U32BE();
  const uint32_t width = in.U32BE();
  h.depth = in.U16BE();
  h.mode = in.U16BE();
  if (h.channels < 1 || h.channels > MaxChannels)
    in.Corrupt("channel count " + std::to_string(h.channels) + " is out of range.");
  if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
    in.Corrupt("picture size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range.");
  h.width = int(width);
  h.height = int(height);
  return h;
}

// How many channels a mode needs, and the depths it allows.
int ChannelsNeeded(const PsdHeader& h)
{
  switch (h.mode) {
  case ModeBitmap:
    if (h.depth != 1)
      Errors.Unsupported("bitmap mode with " + std::to_string(h.depth) + "-bit channels is not supported.");
    return 1;
  case ModeGrey:
  case ModeDuotone:  // the first channel is the grey the duotone inks are laid over
  case ModeIndexed:
  case ModeRgb:
  case ModeCmyk:
    if (h.depth != 8 && h.depth != 16)
      Errors.Unsupported(std::to_string(h.depth) + "-bit channels are not supported.");
    if (h.mode == ModeIndexed && h.depth != 8)
      Errors.Unsupported("indexed colour needs 8 bits per channel.");
    return h.mode == ModeRgb ? 3 : h.mode == ModeCmyk ? 4 : 1;
  case ModeMultichannel:
    Errors.Unsupported("multichannel pictures are not supported.");
  case ModeLab:
    Errors.Unsupported("Lab colour pictures are not supported.");
  default:
    Errors.Unsupported("colour mode " + std::to_string(h.mode) + " is not supported.");
  }
}

// PackBits into exactly out.size() bytes; anything else is damage.
void UnpackBitsRow(const ByteCursor& packed, std::vector<uint8_t>& out)
{
  if (UnpackBits(packed, out.data(), out.size()) != out.size())
    packed.Corrupt("a compressed row is shorter than the picture.");
}

// Gives the rows of each channel in turn, raw or unpacked, after checking
// that the data for every channel we use is there before anything is made.
class ChannelRows {
public:
  ChannelRows(ByteCursor& in, const PsdHeader& h, int channelsUsed) : m_In(in), m_Row(RowBytes(h))
  {
    m_Compression = in.U16BE();
    if (m_Compression == 0) {
      const uint64_t needed = uint64_t(m_Row.size()) * uint64_t(h.height) * uint64_t(channelsUsed);
      if (needed > in.Remaining())
        in.Truncated();
    } else if (m_Compression == 1) {
      // One count per row of every channel, even those we do not show.
      const std::size_t rows = std::size_t(h.height) * std::size_t(h.channels);
      in.Need(rows * 2);
      m_Counts.resize(rows);
      // The shortest PackBits for a row is two bytes per 128 bytes of it.
      const std::size_t shortest = 2 * ((m_Row.size() + 127) / 128);
      uint64_t total = 0;
      for (std::size_t i = 0; i < rows; ++i) {
        m_Counts[i] = in.U16BE();
        if (i < std::size_t(h.height) * std::size_t(channelsUsed)) {
          if (m_Counts[i] < shortest)
            in.Corrupt("a compressed row is too short for the picture's width.");
          total += m_Counts[i];
        }
      }
      if (total > in.Remaining())
        in.Truncated();
    } else if (m_Compression == 2 || m_Compression == 3) {
      Errors.Unsupported("ZIP-compressed image data is not supported.");
    } else {
      in.Corrupt("unknown compression " + std::to_string(m_Compression) + ".");
    }
  }

  // The next row of the current channel; channels follow one another.
  const std::vector<uint8_t>& Next()
  {
    if (m_Compression == 0)
      m_In.Read(m_Row.data(), m_Row.size());
    else
      UnpackBitsRow(m_In.Sub(m_Counts[m_Index++]), m_Row);
    return m_Row;
  }

private:
  static std::size_t RowBytes(const PsdHeader& h) { return (std::size_t(h.width) * std::size_t(h.depth) + 7) / 8; }

  ByteCursor& m_In;
  uint16_t m_Compression = 0;
  std::vector<uint8_t> m_Row;
  std::vector<uint16_t> m_Counts;
  std::size_t m_Index = 0;
};

// The image resource that holds the ICC profile.
constexpr uint16_t ProfileResource = 1039;

// The ICC profile among the image resources, or an empty cursor. Resources
// that do not parse end the search: the picture then goes untagged.
ByteCursor FindProfile(ByteCursor resources)
{
  try {
    while (resources.Remaining() >= 12) {
      if (std::memcmp(resources.Take(4), "8BIM", 4) != 0)
        break;
      const uint16_t id = resources.U16BE();
      const uint8_t nameLength = resources.U8();
      resources.Skip(nameLength | 1u);  // the name with its length byte, padded to even
      const uint32_t length = resources.U32BE();
      ByteCursor data = resources.Sub(length);
      if (id == ProfileResource)
        return data;
      if (length % 2 != 0 && !resources.AtEnd())
        resources.Skip(1);
    }
  } catch (const PLTextException&) {
  }
  return ByteCursor(nullptr, 0, Errors.Format());
}

void SkipSection(ByteCursor& in)
{
  const uint32_t length = in.U32BE();
  if (length > in.Remaining())
    in.Truncated();
  in.Skip(length);
}

}  // namespace

PLSize DecodePsd(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  ByteCursor in(data, size, Errors.Format());
  const PsdHeader h = ReadHeader(in);
  const int used = ChannelsNeeded(h);
  if (h.channels < used)
    in.Corrupt("the colour mode needs " + std::to_string(used) + " channels, the file has " +
               std::to_string(h.channels) + ".");
  // RGB keeps a fourth channel as its transparency.
  const bool alpha = h.mode == ModeRgb && h.channels >= 4;
  const int channelsUsed = used + (alpha ? 1 : 0);

  const uint32_t colourDataLength = in.U32BE();
  ByteCursor colourData = in.Sub(colourDataLength);
  if (h.mode == ModeIndexed && colourDataLength < 768)
    in.Corrupt("the colour table of an indexed picture is missing.");
  const uint32_t resourcesLength = in.U32BE();
  if (resourcesLength > in.Remaining())
    in.Truncated();
  const ByteCursor profile = FindProfile(in.Sub(resourcesLength));
  SkipSection(in);  // layers and masks

  ChannelRows rows(in, h, channelsUsed);
  const int step = h.depth / 8;  // bytes per sample; 16 bits keep their high byte

  if (h.mode == ModeBitmap) {
    bmp.Create(h.width, h.height, 1);
    // Photoshop's bitmap mode draws ink: a set bit is black.
    bmp.SetPaletteEntry(0, 255, 255, 255);
    bmp.SetPaletteEntry(1, 0, 0, 0);
    const std::size_t rowBytes = (std::size_t(h.width) + 7) / 8;
    for (int y = 0; y < h.height; ++y)
      std::memcpy(bmp.GetLine(y), rows.Next().data(), rowBytes);
    return bmp.GetSize();
  }

  if (h.mode != ModeRgb && h.mode != ModeCmyk) {
    bmp.Create(h.width, h.height, 8);
    if (h.mode == ModeIndexed) {
      const uint8_t* table = colourData.Take(768);
      for (int i = 0; i < 256; ++i)
        bmp.SetPaletteEntry(i, table[i], table[256 + i], table[512 + i]);
    } else {
      bmp.SetGrayPalette();
    }
    for (int y = 0; y < h.height; ++y) {
      const uint8_t* src = rows.Next().data();
      uint8_t* dst = bmp.GetLine(y);
      for (int x = 0; x < h.width; ++x)
        dst[x] = src[std::size_t(x) * step];
    }
    if (h.mode == ModeGrey || h.mode == ModeIndexed)
      ConvertToSrgb(bmp, profile.Data(), profile.Size(), h.mode == ModeGrey);
    return bmp.GetSize();
  }

  const std::shared_ptr<const ColourTransform> colour = SrgbTransformFor(
    profile.Data(), profile.Size(), h.mode == ModeCmyk ? ColourPixels::CmykInverted : ColourPixels::Bgra);
  const bool profiledCmyk = h.mode == ModeCmyk && colour;
  bmp.Create(h.width, h.height, 32);
  // The channels come one after another; each lands in its byte of the
  // pixel. CMYK's four go into R, G, B, A and are mixed afterwards, or in
  // their own order for the profile's transform.
  static constexpr std::size_t Slot[4] = {offsetof(PLPixel32, r), offsetof(PLPixel32, g), offsetof(PLPixel32, b),
                                          offsetof(PLPixel32, a)};
  static constexpr std::size_t CmykSlot[4] = {0, 1, 2, 3};
  for (int c = 0; c < 4; ++c) {
    if (c >= channelsUsed) {
      for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
          bmp.GetLine32(y)[x].a = 255;
      break;
    }
    for (int y = 0; y < h.height; ++y) {
      const uint8_t* src = rows.Next().data();
      uint8_t* dst = bmp.GetLine(y) + (profiledCmyk ? CmykSlot[c] : Slot[c]);
      for (int x = 0; x < h.width; ++x)
        dst[std::size_t(x) * 4] = src[std::size_t(x) * step];
    }
  }
  if (colour) {
    colour->Convert(bmp);
  } else if (h.mode == ModeCmyk) {
    // Stored inverted (255 is no ink), so each is already the light left
    // after that ink; black takes its share from all three.
    for (int y = 0; y < h.height; ++y) {
      PLPixel32* line = bmp.GetLine32(y);
      for (int x = 0; x < h.width; ++x) {
        PLPixel32& p = line[x];
        const int k = p.a;
        p = PLPixel32{uint8_t(p.b * k / 255), uint8_t(p.g * k / 255), uint8_t(p.r * k / 255), 255};
      }
    }
  }
  bmp.SetHasAlpha(alpha);
  return bmp.GetSize();
}
