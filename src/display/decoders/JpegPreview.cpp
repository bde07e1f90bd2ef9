// The preview is found by walking the markers of the file's head ourselves:
// libjpeg would want the whole file before it says anything, and the
// preview must cost next to nothing. Everything is read through ByteCursor.
#include "display/decoders/JpegPreview.h"

#include "display/Orientation.h"
#include "display/decoders/ByteCursor.h"
#include "display/decoders/Decoders.h"
#include "display/decoders/Exif.h"
#include "display/plexcept.h"
#include "display/plfilter.h"
#include "platform/Files.h"

#include <cstring>
#include <vector>

namespace {

struct JpegHead {
  const uint8_t* exif = nullptr;  // the first EXIF APP1 segment's content
  std::size_t exifSize = 0;
  std::optional<PLSize> stored;  // the frame's sides, as stored
};

bool IsFrameMarker(uint8_t marker)
{
  // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The markers up to the frame header; stops short where the data ends.
JpegHead ReadHead(const uint8_t* data, std::size_t size)
{
  JpegHead head;
  ByteCursor in(data, size, "JPEG");
  try {
    if (in.U8() != 0xFF || in.U8() != 0xD8)
      return head;
    for (;;) {
      if (in.U8() != 0xFF)
        return head;
      uint8_t marker = in.U8();
      while (marker == 0xFF)  // fill bytes
        marker = in.U8();
      if (marker == 0xDA || marker == 0xD9)
        return head;
      const uint16_t length = in.U16BE();
      if (length < 2)
        return head;
      const std::size_t start = in.Pos();
      in.Need(length - 2u);
      const uint8_t* content = in.Data() + start;
      if (marker == 0xE1 && !head.exif && IsExifSegment(content, length - 2u)) {
        head.exif = content;
        head.exifSize = length - 2u;
      } else if (IsFrameMarker(marker)) {
        // Precision, then height and width.
        in.Skip(1);
        const int height = in.U16BE(), width = in.U16BE();
        if (width > 0 && height > 0)
          head.stored = PLSize{width, height};
        return head;
      }
      in.Seek(start + (length - 2u));
    }
  } catch (const PLTextException&) {
    return head;
  }
}

// The middle part of bmp with the proportions of shape, or nothing when
// that leaves less than two thirds of a side: then it is not the same
// picture with bands around it.
std::optional<PLSize> CutTo(const PLSize have, const PLSize shape)
{
  const uint64_t wideSide = uint64_t(have.width) * uint64_t(shape.height);
  const uint64_t tallSide = uint64_t(have.height) * uint64_t(shape.width);
  PLSize cut = have;
  if (wideSide > tallSide)
    cut.width = int((tallSide + uint64_t(shape.height) / 2) / uint64_t(shape.height));
  else
    cut.height = int((wideSide + uint64_t(shape.width) / 2) / uint64_t(shape.width));
  if (cut.width < 1 || cut.height < 1 || cut.width * 3 < have.width * 2 || cut.height * 3 < have.height * 2)
    return std::nullopt;
  return cut;
}

void CropMiddle(PLBmp& bmp, PLSize cut)
{
  if (bmp.GetSize() == cut)
    return;
  const int left = (bmp.GetWidth() - cut.width) / 2, top = (bmp.GetHeight() - cut.height) / 2;
  const int bytes = bmp.GetBitsPerPixel() / 8;
  PLBmp part;
  part.Create(cut.width, cut.height, bmp.GetBitsPerPixel());
  if (bmp.GetBitsPerPixel() == 8)
    for (int i = 0; i < 256; ++i) {
      const PLPixel32 entry = bmp.GetPalette()[i];
      part.SetPaletteEntry(i, entry.r, entry.g, entry.b, entry.a);
    }
  for (int y = 0; y < cut.height; ++y)
    std::memcpy(part.GetLine(y), bmp.GetLine(top + y) + std::size_t(left) * std::size_t(bytes),
                std::size_t(cut.width) * std::size_t(bytes));
  bmp.Swap(part);
}

}  // namespace

std::optional<PLSize> DecodeJpegPreview(const uint8_t* data, std::size_t size, PLBmp& bmp, const PLReduceWish& wish,
                                        PLSize* fullSize)
{
  const JpegHead head = ReadHead(data, size);
  if (fullSize)
    *fullSize = head.stored ? PLOrientedSize(*head.stored, head.exif ? ExifOrientation(head.exif, head.exifSize)
                                                                     : int(PLOrientationTopLeft))
                            : PLSize{0, 0};
  if (!head.exif || !head.stored)
    return std::nullopt;
  const std::optional<ExifThumbnail> thumbnail = ExifThumbnailOf(head.exif, head.exifSize);
  if (!thumbnail)
    return std::nullopt;
  const uint8_t* preview = head.exif + thumbnail->offset;
  // A preview with an orientation of its own would be turned twice.
  const JpegHead previewHead = ReadHead(preview, thumbnail->length);
  if (!previewHead.stored ||
      (previewHead.exif && ExifOrientation(previewHead.exif, previewHead.exifSize) != PLOrientationTopLeft))
    return std::nullopt;
  const int orientation = ExifOrientation(head.exif, head.exifSize);
  const PLSize full = PLOrientedSize(*head.stored, orientation);
  // Cheap to refuse before decoding: the preview's sides as it will stand.
  const int previewOrientation = thumbnail->orientation ? thumbnail->orientation : orientation;
  const std::optional<PLSize> cut = CutTo(PLOrientedSize(*previewHead.stored, previewOrientation), full);
  if (!cut)
    return std::nullopt;
  const PLSize fitted = wish.stretch ? wish.box : PLFitSize(full, wish.box);
  if (uint64_t(cut->width) < uint64_t(wish.margin) * uint64_t(fitted.width) ||
      uint64_t(cut->height) < uint64_t(wish.margin) * uint64_t(fitted.height))
    return std::nullopt;
  PLBmp decoded;
  try {
    DecodeJpeg(preview, thumbnail->length, decoded);
  } catch (const PLTextException&) {
    return std::nullopt;
  }
  PLApplyOrientation(decoded, previewOrientation);
  if (decoded.GetSize() != PLOrientedSize(*previewHead.stored, previewOrientation))
    return std::nullopt;
  CropMiddle(decoded, *cut);
  bmp.Swap(decoded);
  return full;
}

std::optional<PLSize> DecodeJpegPreviewFile(const std::string& path, PLBmp& bmp, const PLReduceWish& wish, PLSize* full)
{
  if (full)
    *full = PLSize{0, 0};
  const std::vector<uint8_t> head = files::ReadHead(path, JpegHeadBytes);
  if (head.size() < 4)
    return std::nullopt;
  return DecodeJpegPreview(head.data(), head.size(), bmp, wish, full);
}
