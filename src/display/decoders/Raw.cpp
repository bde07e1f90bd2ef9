// Camera raw files (DNG, CR2, CR3, NEF, ARW, ORF, RW2, RAF, PEF and the
// rest LibRaw knows) through LibRaw. One LibRaw object per decode: LibRaw's
// thread-safe build keeps all its state in the object, and the list decodes
// on several threads at once.
//
// LibRaw reads through a stream of ours (RawStream) over a ByteSource: bytes
// in memory as they are, or an open file a block at a time where LibRaw looks, so that
// a thumbnail of a 50 MB raw reads its headers and its preview, not the
// whole file. A read that fails is reported as the file's read error once
// LibRaw returns, whatever LibRaw made of the missing bytes.
//
// Nearly every raw carries a JPEG preview the camera made. A decode with a
// wish (the thumbnails, the preview, the viewer's screen-sized decode) reads
// that preview when it is large enough for the wish, each side at least
// margin times what fitting the picture into the box makes of it, through
// the JPEG decoder with its DCT reduction. Otherwise, and without a wish,
// the raw data is developed by LibRaw as dcraw would (the camera's white
// balance, sRGB with its own tone curve, 8 bits, not brightened), at half
// the size where that still covers the wish: half_size takes each 2 x 2 block of the mosaic as one pixel and skips the
// interpolation, most of the work.
//
// Upright: LibRaw's flip (from the raw's orientation) turns the developed
// picture, and the preview too unless the preview's own EXIF turns it (the
// JPEG decoder then applies that, and the raw's is not applied on top). The size returned is the developed picture's,
// upright, whatever was decoded. The result is always 32 bits.
//
// Limits: the developed picture must fit a bitmap, upright and as stored,
// and the sensor may have at most MaxSensorPixels, both judged from the
// header before LibRaw unpacks anything; LibRaw's own allocations for the
// raw data stay under max_raw_memory_mb. A file whose raw data ends early
// is refused as truncated (LibRaw would fill the missing part with black).
#include "display/decoders/Decoders.h"

#include "display/ByteSource.h"
#include "display/DecodeCancel.h"
#include "display/Orientation.h"
#include "display/decoders/Exif.h"
#include "display/decoders/FormatErrors.h"
#include "display/decoders/RawStream.h"
#include "display/plbmp.h"
#include "display/plfilter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <libraw/libraw.h>

namespace {

constexpr FormatErrors Errors("RAW");

// The largest sensors sold have about 150 megapixels; LibRaw's working
// image takes 8 bytes a pixel on top of the raw data.
constexpr uint64_t MaxSensorPixels = uint64_t(200) << 20;
constexpr unsigned MaxRawMemoryMb = 1024;

// The TIFF orientation (1 to 8) of LibRaw's flip, which packs it as
// dcraw does: bit 2 exchanges the axes, bit 1 mirrors top to bottom, bit 0
// left to right.
int OrientationOfFlip(int flip)
{
  static constexpr int Orientations[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return flip >= 0 && flip < 8 ? Orientations[flip] : PLOrientationTopLeft;
}

// The Orientation of the first EXIF APP1 segment of a JPEG; 1 (as stored)
// when it has none. Walks the markers up to the first scan.
int OwnExifOrientation(const uint8_t* data, std::size_t size)
{
  std::size_t pos = 2;
  while (pos + 4 <= size && data[pos] == 0xFF) {
    const uint8_t marker = data[pos + 1];
    if (marker == 0xDA || marker == 0xD9)
      break;
    const std::size_t length = std::size_t(data[pos + 2]) << 8 | data[pos + 3];
    if (length < 2 || pos + 2 + length > size)
      break;
    if (marker == 0xE1 && IsExifSegment(data + pos + 4, length - 2))
      return ExifOrientation(data + pos + 4, length - 2);
    pos += 2 + length;
  }
  return PLOrientationTopLeft;
}

// A TIFF-based raw cut short loses its directories, which writers put
// after the data, and LibRaw then sees no raw at all.
bool DirectoryPastTheEnd(ByteSource& source)
{
  uint8_t data[8] = {};
  const uint64_t size = source.Size();
  if (source.Read(0, data, std::size_t(std::min<uint64_t>(size, 8))) < 0)
    return false;
  if (size < 8)
    return size > 0 && (data[0] == 'I' || data[0] == 'M');
  const bool little = data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0;
  const bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42;
  if (!little && !big)
    return false;
  const uint32_t ifd =
    little ? uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24
           : uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7];
  return ifd >= size;
}

struct Watch {
  bool endOfData = false;
  bool damaged = false;
};

// LibRaw reports data it could not read here instead of failing: the rest
// of the picture would be black.
void OnDataError(void* data, const char*, const int offset)
{
  auto* watch = static_cast<Watch*>(data);
  (offset < 0 ? watch->endOfData : watch->damaged) = true;
}

int OnProgress(void*, enum LibRaw_progress, int, int)
{
  return decodecancel::Requested() ? 1 : 0;
}

class RawJob {
public:
  explicit RawJob(ByteSource& source)
    : m_Source(source), m_Stream(source), m_Raw(std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE))
  {
    m_Raw->set_dataerror_handler(OnDataError, &m_Watch);
    m_Raw->set_progress_handler(OnProgress, nullptr);
    libraw_output_params_t& params = m_Raw->imgdata.params;
    params.max_raw_memory_mb = MaxRawMemoryMb;
    params.use_camera_wb = 1;
    params.output_color = 1;  // sRGB
    params.output_bps = 8;
    // The sensor's light as sRGB shows it: white is the sensor's white
    // level, and the curve sRGB's own. dcraw's default would brighten
    // every picture until its brightest 1% clip, and use BT.709's curve.
    params.no_auto_bright = 1;
    params.gamm[0] = 1 / 2.4;
    params.gamm[1] = 12.92;
    const int status = m_Raw->open_datastream(&m_Stream);
    source.ThrowIfFailed();
    if (status == LIBRAW_FILE_UNSUPPORTED && DirectoryPastTheEnd(source))
      Errors.Truncated("the file ends before its first directory.");
    // What does not even start like a raw is told apart from a raw LibRaw
    // cannot read by the one sniffing there is.
    if (status == LIBRAW_FILE_UNSUPPORTED && !PLIsRawSource(source))
      Errors.WrongSignature("not a camera raw file.");
    Check(status);
    // LibRaw fills raw data that ends early with black, and says nothing.
    const auto& unpacker = m_Raw->get_internal_data_pointer()->unpacker_data;
    if (unpacker.data_size != 0 && uint64_t(unpacker.data_offset) + unpacker.data_size > source.Size())
      Errors.Truncated("the raw data runs past the end of the file.");
  }

  ByteSource& Source() { return m_Source; }

  LibRaw& Raw() { return *m_Raw; }

  // A read that failed is the error, whatever LibRaw made of it.
  void Check(int status) const
  {
    m_Source.ThrowIfFailed();
    if (status == LIBRAW_SUCCESS)
      return;
    if (status == LIBRAW_CANCELLED_BY_CALLBACK)
      Errors.Corrupt("Decoding cancelled.");
    if (m_Watch.endOfData || status == LIBRAW_IO_ERROR)
      Errors.Truncated();
    switch (status) {
    case LIBRAW_FILE_UNSUPPORTED:
      Errors.Unsupported("not a camera raw file LibRaw can read.");
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG:
    case LIBRAW_MEMPOOL_OVERFLOW:
      Errors.OutOfMemory("the raw data needs more memory than allowed.");
    case LIBRAW_NO_THUMBNAIL:
    case LIBRAW_UNSUPPORTED_THUMBNAIL:
      Errors.Unsupported(libraw_strerror(status) + std::string("."));
    default:
      Errors.Corrupt(libraw_strerror(status) + std::string("."));
    }
  }

  // After unpacking: data LibRaw could not read is a failure of ours.
  void CheckData() const
  {
    m_Source.ThrowIfFailed();
    if (m_Watch.endOfData)
      Errors.Truncated();
    if (m_Watch.damaged)
      Errors.Corrupt("damaged raw data.");
  }

private:
  ByteSource& m_Source;
  Watch m_Watch;
  // Outlives the LibRaw object, which reads through it until it goes.
  RawStream m_Stream;
  std::unique_ptr<LibRaw> m_Raw;
};

struct ProcessedFree {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// Each side of the picture at least margin times what the wish fits it to.
PLSize NeededFor(PLSize upright, const PLReduceWish& wish)
{
  const PLSize fitted = wish.stretch ? wish.box : PLFitSize(upright, wish.box);
  return {fitted.width * wish.margin, fitted.height * wish.margin};
}

bool Covers(PLSize have, PLSize need)
{
  return have.width >= need.width && have.height >= need.height;
}

// Reads the embedded preview for the wish; false when there is none that
// is a JPEG large enough, or it cannot be read (the raw data is then
// developed instead).
bool DecodePreview(RawJob& job, PLSize need, int orientation, const PLReduceWish& wish, PLBmp& bmp)
{
  LibRaw& raw = job.Raw();
  ByteSource& source = job.Source();
  const uint64_t size = source.Size();
  const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
  // The preview's size is known from the header; what it is, only once
  // LibRaw has read it.
  if (thumb.twidth == 0 || thumb.theight == 0)
    return false;
  if (!Covers(PLOrientedSize({thumb.twidth, thumb.theight}, orientation), need))
    return false;
  // A preview stored as a JPEG file of its own is read where it lies,
  // saving LibRaw's copy; any other is read through LibRaw.
  const auto isJpeg = [](const uint8_t* at, std::size_t length) {
    return length >= 4 && at[0] == 0xFF && at[1] == 0xD8 && at[2] == 0xFF;
  };
  const uint64_t offset = uint64_t(raw.get_internal_data_pointer()->internal_data.toffset);
  const uint8_t* jpeg = nullptr;
  std::size_t length = thumb.tlength;
  std::unique_ptr<uint8_t[]> read;
  const bool inFile = offset < size && length <= size - offset;
  if (inFile && source.Memory() != nullptr) {
    jpeg = source.Memory() + offset;
  } else if (inFile) {
    // Its length is the file's word, and no more than the file holds.
    read.reset(new (std::nothrow) uint8_t[std::max<std::size_t>(length, 1)]);
    if (!read)
      Errors.OutOfMemory();
    const long long got = source.Read(offset, read.get(), length);
    source.ThrowIfFailed();
    if (got == static_cast<long long>(length))
      jpeg = read.get();
  }
  if (jpeg == nullptr || !isJpeg(jpeg, length)) {
    read.reset();
    const int status = raw.unpack_thumb();
    source.ThrowIfFailed();
    if (status != LIBRAW_SUCCESS || thumb.tformat != LIBRAW_THUMBNAIL_JPEG || !thumb.thumb)
      return false;
    jpeg = reinterpret_cast<const uint8_t*>(thumb.thumb);
    length = thumb.tlength;
    if (!isJpeg(jpeg, length))
      return false;
  }
  // A preview whose EXIF turns it is turned by the JPEG decoder; one that
  // says nothing, or "as stored" (some cameras write that into every
  // preview), is turned as the raw is.
  const bool turnedByItself = OwnExifOrientation(jpeg, length) != PLOrientationTopLeft;
  // The JPEG decoder judges its reduction by the picture as it will stand
  // upright; one that we turn after it is judged against the turned box.
  PLReduceWish stored = wish;
  if (!turnedByItself && PLOrientationSwapsSides(orientation))
    stored.box = {wish.box.height, wish.box.width};
  PLBmp preview;
  try {
    DecodeJpeg(jpeg, length, preview, stored);
  } catch (const PLTextException&) {
    // A decode given up is not to be done again another way.
    if (decodecancel::Requested())
      throw;
    return false;
  }
  if (!turnedByItself)
    PLApplyOrientation(preview, orientation);
  bmp.Swap(preview);
  return true;
}

void Develop(RawJob& job, bool half, PLBmp& bmp)
{
  LibRaw& raw = job.Raw();
  raw.imgdata.params.half_size = half ? 1 : 0;
  job.Check(raw.unpack());
  job.CheckData();
  job.Check(raw.dcraw_process());
  job.CheckData();
  int status = LIBRAW_SUCCESS;
  const std::unique_ptr<libraw_processed_image_t, ProcessedFree> image(raw.dcraw_make_mem_image(&status));
  job.Check(status);
  if (!image)
    Errors.OutOfMemory();
  if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1))
    Errors.Unsupported("the developed picture is not 8-bit RGB.");
  const int width = image->width, height = image->height, colours = image->colors;
  PLBmp out;
  out.Create(width, height, 32);
  const uint8_t* from = image->data;
  for (int y = 0; y < height; ++y) {
    PLPixel32* line = out.GetLine32(y);
    for (int x = 0; x < width; ++x, from += colours)
      line[x] = colours == 3 ? PLPixel32{from[2], from[1], from[0], 255} : PLPixel32{from[0], from[0], from[0], 255};
  }
  bmp.Swap(out);
}

}  // namespace

PLSize DecodeRaw(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>& wish)
{
  MemoryBytes source(data, size);
  return DecodeRawFrom(source, bmp, wish);
}

PLSize DecodeRawFrom(ByteSource& source, PLBmp& bmp, const std::optional<PLReduceWish>& wish)
{
  if (source.Size() == 0)
    Errors.Truncated();
  RawJob job(source);
  LibRaw& raw = job.Raw();
  const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
  if (sizes.width == 0 || sizes.height == 0)
    Errors.Corrupt("the picture has no size.");
  if (uint64_t(sizes.raw_width) * sizes.raw_height > MaxSensorPixels || !PLBmp::Fits(sizes.width, sizes.height, 32) ||
      !PLBmp::Fits(sizes.height, sizes.width, 32))
    PLBmp::ThrowOutOfMemory();
  const int orientation = OrientationOfFlip(sizes.flip);
  const PLSize upright = PLOrientedSize({sizes.width, sizes.height}, orientation);

  if (!wish) {
    Develop(job, false, bmp);
    return upright;
  }
  const PLSize need = NeededFor(upright, *wish);
  if (DecodePreview(job, need, orientation, *wish, bmp))
    return upright;
  Develop(job, Covers({upright.width / 2, upright.height / 2}, need), bmp);
  return upright;
}
