// JPEG through libjpeg(-turbo), straight from memory. Grey pictures become
// 8 bits with a grey ramp, everything else 32 bits (B, G, R, A). Callers
// that shrink the picture at once may have it decoded at 1/2, 1/4 or 1/8 of
// its size, which libjpeg does in its inverse DCT for a fraction of the work.
//
// A progressive file wanted at 1/8 is decoded from its DC scans by hand
// (JpegDc), which needs no coefficient buffers for the whole picture; what
// that declines goes through libjpeg with the AC scans left out.
//
// A picture stored sideways with an EXIF Orientation comes out upright. The
// turn is made on the lines as libjpeg gives them, already reduced, a band
// at a time straight into the upright bitmap; the reduction is judged
// against the upright size. libjpeg keeps the APP1 segments for us
// (jpeg_save_markers) while it reads the header: it walks the markers
// anyway, and a walk of our own could disagree with its own about where the
// segments are.
//
// libjpeg reports errors by longjmp (from error_exit, from our warning
// handler on data ending early and from the progress monitor). Every call
// into libjpeg that can fail sits in one of five small C-style functions
// that set the jump point themselves: JpegDecompressor::Create,
// ReadJpegHeader, SetJpegScale, StartJpegDecompress and ReadJpegPixels. They
// hold no C++ object with a destructor and return false after a jump; the
// caller turns that into our exception once they have returned.
#include "display/decoders/Decoders.h"

#include "display/ColourProfile.h"
#include "display/DecodeCancel.h"
#include "display/Orientation.h"
#include "display/decoders/Exif.h"
#include "display/decoders/FormatErrors.h"
#include "display/decoders/JpegDc.h"
#include "display/plbmp.h"
#include "display/plfilter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr FormatErrors Errors("JPEG");
// libjpeg's own memory (coefficient buffers of progressive files, mostly)
// stays below this; the bitmap is checked separately by PLBmp::Create.
constexpr long MaxLibraryMemory = 512L << 20;
// Within that, a picture gets what its own size can need. The largest need
// is a progressive file's coefficients, two bytes a sample: at most eight
// bytes a pixel for four full-size components, where the output has four.
// Three times the output, plus room for the line buffers of small pictures,
// covers every honest layout; a frame whose sampling asks for more fails
// in jpeg_start_decompress, before the bitmap is made.
constexpr uint64_t LibraryMemoryMargin = uint64_t(16) << 20;
constexpr uint64_t LibraryMemoryPerOutputByte = 3;
// Every 8 x 8 block of every component is coded in some scan (the first DC
// scan, in a progressive file) with a Huffman code of at least one bit, so
// the data after the header holds at least blocks / 8 bytes. We ask for an
// eighth of that, blocks / 64. Arithmetic coding can spend far less than a
// bit on a flat block and is held to the memory cap only.
constexpr uint64_t BlocksPerLeastByte = 64;
// A progressive file needs about ten scans; thousands of tiny ones are a
// known way to make a small file decode for minutes.
constexpr int MaxScans = 1000;
// Lines are converted to sRGB in bands of about this size: small enough to
// stay in the cache between decoding and converting.
constexpr std::size_t ColourBandBytes = 64 << 10;

struct JpegJob {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int code;  // libjpeg's message code, 0 for our own messages
  bool truncated;
  JOCTET* profile;  // the ICC profile, reassembled from its APP2 segments by libjpeg; malloc'ed
  unsigned profileSize;
};

JpegJob* JobOf(j_common_ptr cinfo)
{
  return reinterpret_cast<JpegJob*>(reinterpret_cast<char*>(cinfo) - offsetof(JpegJob, cinfo));
}

[[noreturn]] void OnJpegError(j_common_ptr cinfo)
{
  JpegJob* job = JobOf(cinfo);
  cinfo->err->format_message(cinfo, job->message);
  job->code = cinfo->err->msg_code;
  std::longjmp(job->jump, 1);
}

// Warnings stay quiet, except that data ending early is an error for us: a
// half-grey picture would be shown as if it were the real one.
void OnJpegMessage(j_common_ptr cinfo, int level)
{
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    JobOf(cinfo)->truncated = true;
    OnJpegError(cinfo);
  }
}

void OnJpegProgress(j_common_ptr cinfo)
{
  if (decodecancel::Requested()) {
    JpegJob* job = JobOf(cinfo);
    std::snprintf(job->message, sizeof job->message, "Decoding cancelled.");
    std::longjmp(job->jump, 1);
  }
  if (cinfo->is_decompressor) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > MaxScans) {
      JpegJob* job = JobOf(cinfo);
      std::snprintf(job->message, sizeof job->message, "Too many scans (more than %d).", MaxScans);
      std::longjmp(job->jump, 1);
    }
  }
}

// The largest of libjpeg's DCT reductions (1/8, 1/4, 1/2) that leaves each
// side at least wish.margin times what fitting the picture into wish.box
// (or stretching it over the box) makes of it; 1 when none does. The sides
// are the upright picture's: a portrait photo stored on its side is fitted
// as the portrait it will be shown as.
unsigned ReductionFor(unsigned storedWidth, unsigned storedHeight, int orientation, const PLReduceWish& wish)
{
  const bool swap = PLOrientationSwapsSides(orientation);
  const unsigned width = swap ? storedHeight : storedWidth, height = swap ? storedWidth : storedHeight;
  const PLSize fitted = wish.stretch ? wish.box : PLFitSize({int(width), int(height)}, wish.box);
  for (unsigned denom : {8u, 4u, 2u}) {
    // libjpeg rounds the reduced sides up.
    const uint64_t reducedW = (width + denom - 1) / denom, reducedH = (height + denom - 1) / denom;
    if (reducedW >= uint64_t(wish.margin) * unsigned(fitted.width) &&
        reducedH >= uint64_t(wish.margin) * unsigned(fitted.height))
      return denom;
  }
  return 1;
}

// Reads the header, keeping the APP1 segments for StoredOrientation and the
// ICC profile of the APP2 ones, and settles the output colour space. Returns false with job->message set on
// failure.
bool ReadJpegHeader(JpegJob* job)
{
  if (setjmp(job->jump))
    return false;
  // At most one segment's length: every APP1 is kept whole.
  jpeg_save_markers(&job->cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&job->cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&job->cinfo, TRUE);
  // A profile split wrongly over its segments is dropped by libjpeg with a
  // warning, which we do not show: the picture is then taken as untagged.
  if (!jpeg_read_icc_profile(&job->cinfo, &job->profile, &job->profileSize))
    job->profile = nullptr;
  jpeg_decompress_struct& cinfo = job->cinfo;
  switch (cinfo.jpeg_color_space) {
  case JCS_GRAYSCALE:
    cinfo.out_color_space = JCS_GRAYSCALE;
    break;
  case JCS_CMYK:
  case JCS_YCCK:
    cinfo.out_color_space = JCS_CMYK;
    break;
  default:
    // libjpeg-turbo writes B, G, R, A straight into the bitmap's lines.
    cinfo.out_color_space = JCS_EXT_BGRA;
    break;
  }
  return true;
}

// Decodes at 1/denom of the size and works out the output's sides.
bool SetJpegScale(JpegJob* job, unsigned denom)
{
  if (setjmp(job->jump))
    return false;
  job->cinfo.scale_num = 1;
  job->cinfo.scale_denom = denom;
  jpeg_calc_output_dimensions(&job->cinfo);
  return true;
}

// The Orientation of the first EXIF segment; as stored without one. Later
// EXIF segments are not looked at: a writer that appends one does not mean
// to overrule the camera's.
int StoredOrientation(const jpeg_decompress_struct& cinfo)
{
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && IsExifSegment(m->data, m->data_length))
      return ExifOrientation(m->data, m->data_length);
  return PLOrientationTopLeft;
}

// True once every component's DC coefficients are complete: the first DC
// scan has been read and its successive approximation refined to the last
// bit. libjpeg marks a scan's bits when the scan starts, so this holds only
// between scans.
bool DcComplete(const jpeg_decompress_struct& cinfo)
{
  for (int c = 0; c < cinfo.num_components; ++c)
    if (cinfo.coef_bits[c][0] != 0)
      return false;
  return true;
}

// Sets the decoder going: a progressive file is read whole here, into
// coefficient buffers, before any line comes out. With dcOnly (a progressive
// file reduced to 1/8, where each block becomes its mean, its DC coefficient)
// reading stops once the DC scans are done: the AC scans after them are
// most of the file and would change nothing of the picture's luminance.
bool StartJpegDecompress(JpegJob* job, bool dcOnly)
{
  if (setjmp(job->jump))
    return false;
  jpeg_decompress_struct& cinfo = job->cinfo;
  if (!dcOnly) {
    jpeg_start_decompress(&cinfo);
    return true;
  }
  cinfo.buffered_image = TRUE;
  // Smoothing guesses the missing AC coefficients from the neighbouring
  // blocks, and libjpeg-turbo then adjusts the DC as well: it would blur
  // what we know to be exact.
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  for (;;) {
    const int status = jpeg_consume_input(&cinfo);
    if (status == JPEG_REACHED_EOI || (status == JPEG_SCAN_COMPLETED && DcComplete(cinfo)))
      break;
    if (status == JPEG_SUSPENDED) {
      std::snprintf(job->message, sizeof job->message, "The decoder stopped reading.");
      return false;
    }
  }
  jpeg_start_output(&cinfo, cinfo.input_scan_number);
  return true;
}

// Decodes the next lines, at most maxLines, into the rows of bits from its
// first on. Grey and BGRA lines land there directly; CMYK goes through
// cmykLine, which the caller converts (convertCmyk). After the last line the
// decode is finished, unless it stopped early (dcOnly): finishing would read
// the rest of the file, and destroying the decoder ends it as well.
bool ReadJpegPixels(JpegJob* job, uint8_t* bits, std::size_t stride, unsigned maxLines, uint8_t* cmykLine,
                    void (*convertCmyk)(const uint8_t*, uint8_t*, unsigned, bool), bool dcOnly)
{
  if (setjmp(job->jump))
    return false;
  jpeg_decompress_struct& cinfo = job->cinfo;
  // Adobe's CMYK (as Photoshop writes it) is stored inverted.
  const bool inverted = cinfo.saw_Adobe_marker;
  for (unsigned i = 0; i < maxLines && cinfo.output_scanline < cinfo.output_height; ++i) {
    uint8_t* line = bits + std::size_t(i) * stride;
    JSAMPROW row = cmykLine ? cmykLine : line;
    // Only a suspending source returns no line; jpeg_mem_src never does.
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      std::snprintf(job->message, sizeof job->message, "The decoder returned no line.");
      return false;
    }
    if (cmykLine)
      convertCmyk(cmykLine, line, cinfo.output_width, inverted);
  }
  if (cinfo.output_scanline == cinfo.output_height && !dcOnly)
    jpeg_finish_decompress(&cinfo);
  return true;
}

void CmykToBgra(const uint8_t* cmyk, uint8_t* bgra, unsigned width, bool inverted)
{
  for (unsigned x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Now each value is the amount of light left: 255 = no ink.
    bgra[0] = uint8_t((y * k + 127) / 255);
    bgra[1] = uint8_t((m * k + 127) / 255);
    bgra[2] = uint8_t((c * k + 127) / 255);
    bgra[3] = 255;
  }
}

// What the decoded lines hold, for the colour profile.
ColourPixels PixelsOf(const jpeg_decompress_struct& cinfo)
{
  if (cinfo.out_color_space == JCS_GRAYSCALE)
    return ColourPixels::Grey;
  if (cinfo.out_color_space == JCS_CMYK)
    return cinfo.saw_Adobe_marker ? ColourPixels::CmykInverted : ColourPixels::Cmyk;
  return ColourPixels::Bgra;
}

// Owns the libjpeg object on the C++ side, so that every way out of
// DecodeJpeg (our own exceptions included) frees it.
class JpegDecompressor {
public:
  JpegDecompressor(const uint8_t* data, std::size_t size)
  {
    m_Job.cinfo.err = jpeg_std_error(&m_Job.err);
    m_Job.err.error_exit = OnJpegError;
    m_Job.err.emit_message = OnJpegMessage;
    m_Job.message[0] = '\0';
    m_Job.code = 0;
    m_Job.truncated = false;
    m_Job.profile = nullptr;
    m_Job.profileSize = 0;
    // jpeg_create_decompress reports errors (a library version mismatch)
    // only through error_exit, which needs the jump buffer.
    if (!Create(&m_Job, data, size))
      Throw();
    m_Created = true;
  }
  ~JpegDecompressor()
  {
    if (m_Created)
      jpeg_destroy_decompress(&m_Job.cinfo);
    std::free(m_Job.profile);
  }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  JpegJob* Job() { return &m_Job; }

  [[noreturn]] void Throw() const
  {
    if (m_Job.truncated)
      Errors.Truncated(m_Job.message);
    switch (m_Job.code) {
    case JERR_NO_SOI:
      Errors.WrongSignature(m_Job.message);
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CCIR601_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_SOF_UNSUPPORTED:
      Errors.Unsupported(m_Job.message);
    default:
      Errors.Corrupt(m_Job.message);
    }
  }

private:
  static bool Create(JpegJob* job, const uint8_t* data, std::size_t size)
  {
    if (setjmp(job->jump))
      return false;
    jpeg_create_decompress(&job->cinfo);
    job->cinfo.mem->max_memory_to_use = MaxLibraryMemory;
    job->progress.progress_monitor = OnJpegProgress;
    job->cinfo.progress = &job->progress;
    jpeg_mem_src(&job->cinfo, data, static_cast<unsigned long>(size));
    return true;
  }

  JpegJob m_Job{};
  bool m_Created = false;
};

}  // namespace

namespace {

// The end of the entropy-coded data that starts at pos: the next marker
// other than a stuffed zero or a restart marker, or the end of the data.
std::size_t EndOfScanData(const uint8_t* data, std::size_t size, std::size_t pos)
{
  for (; pos + 1 < size; ++pos)
    if (data[pos] == 0xFF && data[pos + 1] != 0x00 && data[pos + 1] != 0xFF && (data[pos + 1] & 0xF8) != 0xD0)
      return pos;
  return size;
}

// A progressive file with its AC scans left out: every segment as it is,
// but of the scans only those that start at coefficient 0, the DC. libjpeg
// cannot skip a scan without decoding it, and at 1/8 the AC scans, most of
// the file, change nothing of the luminance; of subsampled colour, decoded
// at 2 x 2 a block, they change only the detail within the block, which the
// thumbnail's resampling averages away. Empty when the layout is not as
// expected; the caller then decodes the file as it is and libjpeg says what
// is wrong.
std::vector<uint8_t> DcScansOnly(const uint8_t* data, std::size_t size)
{
  std::vector<uint8_t> kept;
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
    return {};
  kept.reserve(size / 4);
  kept.insert(kept.end(), data, data + 2);
  std::size_t pos = 2;
  while (pos + 1 < size) {
    if (data[pos] != 0xFF)
      return {};
    if (data[pos + 1] == 0xFF) {  // fill byte before a marker
      ++pos;
      continue;
    }
    const uint8_t marker = data[pos + 1];
    if (marker == 0xD9) {
      kept.insert(kept.end(), data + pos, data + pos + 2);
      return kept;
    }
    if (marker == 0x01 || (marker & 0xF8) == 0xD0) {  // no length: TEM, stray restart
      kept.insert(kept.end(), data + pos, data + pos + 2);
      pos += 2;
      continue;
    }
    if (pos + 4 > size)
      return {};
    const std::size_t length = std::size_t(data[pos + 2]) << 8 | data[pos + 3];
    const std::size_t end = pos + 2 + length;
    if (length < 2 || end > size)
      return {};
    if (marker != 0xDA) {
      kept.insert(kept.end(), data + pos, data + end);
      pos = end;
      continue;
    }
    // A scan header: length, component count, two bytes a component, then
    // the spectral start.
    const std::size_t spectralStart = pos + 5 + 2 * std::size_t(data[pos + 4]);
    if (spectralStart >= end)
      return {};
    const std::size_t scanEnd = EndOfScanData(data, size, end);
    if (data[spectralStart] == 0)
      kept.insert(kept.end(), data + pos, data + scanEnd);
    pos = scanEnd;
  }
  // Data that ends without an end marker stays that way, for libjpeg to
  // judge as it would the whole file.
  return kept;
}

// What the hand-made DC decode needs of the frame; no components when it
// is not grey or YCbCr, which it then declines.
JpegDcFrame DcFrame(const jpeg_decompress_struct& cinfo)
{
  JpegDcFrame frame;
  frame.width = int(cinfo.image_width);
  frame.height = int(cinfo.image_height);
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1;
  const bool colour = cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3;
  if (!grey && !colour)
    return frame;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& info = cinfo.comp_info[c];
    const JQUANT_TBL* table =
      info.quant_tbl_no >= 0 && info.quant_tbl_no < NUM_QUANT_TBLS ? cinfo.quant_tbl_ptrs[info.quant_tbl_no] : nullptr;
    if (!table)
      return JpegDcFrame{};
    frame.components.push_back({info.component_id, info.h_samp_factor, info.v_samp_factor, int(table->quantval[0])});
  }
  return frame;
}

PLSize DecodeJpegScaled(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>& wish,
                        bool acScansDropped = false)
{
  if (size == 0)
    Errors.Truncated();
  JpegDecompressor decompressor(data, size);
  JpegJob* job = decompressor.Job();
  if (!ReadJpegHeader(job))
    decompressor.Throw();
  const int orientation = StoredOrientation(job->cinfo);
  const std::shared_ptr<const ColourTransform> colour =
    SrgbTransformFor(job->profile, job->profileSize, PixelsOf(job->cinfo));
  if (!SetJpegScale(job, wish ? ReductionFor(job->cinfo.image_width, job->cinfo.image_height, orientation, *wish) : 1))
    decompressor.Throw();
  jpeg_decompress_struct& cinfo = job->cinfo;
  const bool grey = cinfo.out_color_space == JCS_GRAYSCALE;
  const uint64_t width = cinfo.output_width, height = cinfo.output_height;
  // libjpeg limits both sides to 65500, so these fit an int. The upright
  // bitmap's lines are padded differently when the sides change places.
  if (!PLBmp::Fits(width, height, grey ? 8 : 32) ||
      (PLOrientationSwapsSides(orientation) && !PLBmp::Fits(height, width, grey ? 8 : 32)))
    PLBmp::ThrowOutOfMemory();

  uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c)
    blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
  if (!cinfo.arith_code && cinfo.src->bytes_in_buffer < blocks / BlocksPerLeastByte)
    Errors.Truncated("the file holds too little data for a " + std::to_string(cinfo.image_width) + " x " +
                     std::to_string(cinfo.image_height) + " picture.");
  if (!acScansDropped && cinfo.progressive_mode && cinfo.scale_denom == 8) {
    PLBmp stored;
    if (DecodeProgressiveDc(data, size, DcFrame(cinfo), stored)) {
      PLApplyOrientation(stored, orientation);
      if (colour)
        colour->Convert(stored);
      bmp.Swap(stored);
      return PLOrientedSize({int(cinfo.image_width), int(cinfo.image_height)}, orientation);
    }
    const std::vector<uint8_t> dcOnly = DcScansOnly(data, size);
    if (!dcOnly.empty())
      return DecodeJpegScaled(dcOnly.data(), dcOnly.size(), bmp, wish, true);
  }
  // A progressive file's coefficients take the full size's room whatever
  // the reduction.
  const uint64_t fullBytes = uint64_t(cinfo.image_width) * cinfo.image_height * uint64_t(cinfo.out_color_components);
  cinfo.mem->max_memory_to_use =
    long(std::min<uint64_t>(MaxLibraryMemory, LibraryMemoryMargin + LibraryMemoryPerOutputByte * fullBytes));
  const bool dcOnly = cinfo.scale_denom == 8 && cinfo.progressive_mode;
  if (!StartJpegDecompress(job, dcOnly))
    decompressor.Throw();

  const int bpp = grey ? 8 : 32;
  const PLSize stored{int(width), int(height)};
  const PLSize upright = PLOrientedSize(stored, orientation);
  bmp.Create(upright.width, upright.height, bpp);
  if (grey)
    bmp.SetGrayPalette();

  // CMYK with a profile lands in the bitmap as it is and is converted there
  // with the rest.
  std::vector<uint8_t> cmykLine;
  if (cinfo.out_color_space == JCS_CMYK && !colour)
    cmykLine.resize(std::size_t(cinfo.output_width) * 4);
  uint8_t* const cmyk = cmykLine.empty() ? nullptr : cmykLine.data();
  // 32-bit lines are brought to sRGB a few at a time, while they are still
  // in the cache from decoding; a grey picture's colour table at the end.
  const bool convertLines = colour && bpp == 32;
  if (orientation == PLOrientationTopLeft) {
    const auto stride = std::size_t(bmp.GetBytesPerLine());
    const unsigned lines =
      convertLines ? unsigned(std::max<std::size_t>(1, ColourBandBytes / stride)) : cinfo.output_height;
    while (cinfo.output_scanline < cinfo.output_height) {
      const unsigned first = cinfo.output_scanline;
      uint8_t* const bits = bmp.GetBits() + std::size_t(first) * stride;
      if (!ReadJpegPixels(job, bits, stride, lines, cmyk, CmykToBgra, dcOnly))
        decompressor.Throw();
      if (convertLines)
        colour->ConvertRows(bits, stride, int(width), int(cinfo.output_scanline - first));
    }
  } else {
    // A turned picture is decoded a band of lines at a time, each put in
    // its upright place at once: it is never held twice, and the band is
    // still in the cache when its lines are spread over the upright rows.
    PLBmp band;
    band.Create(stored.width, std::min(PLOrientationBandLines(bpp), stored.height), bpp);
    const auto stride = std::size_t(band.GetBytesPerLine());
    while (cinfo.output_scanline < cinfo.output_height) {
      const int first = int(cinfo.output_scanline);
      if (!ReadJpegPixels(job, band.GetBits(), stride, unsigned(band.GetHeight()), cmyk, CmykToBgra, dcOnly))
        decompressor.Throw();
      if (convertLines)
        colour->ConvertRows(band.GetBits(), stride, stored.width, int(cinfo.output_scanline) - first);
      PLPlaceStoredLines(bmp, orientation, stored, first, band.GetBits(), stride, int(cinfo.output_scanline) - first);
    }
  }
  if (colour && !convertLines)
    colour->Convert(bmp);
  return PLOrientedSize({int(cinfo.image_width), int(cinfo.image_height)}, orientation);
}

}  // namespace

PLSize DecodeJpeg(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>& wish)
{
  return DecodeJpegScaled(data, size, bmp, wish);
}
