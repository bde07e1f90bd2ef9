#include "display/planydec.h"

#include "display/ByteSource.h"
#include "display/decoders/Decoders.h"
#include "display/plexcept.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace {

bool StartsWith(const uint8_t* data, std::size_t size, std::initializer_list<uint8_t> magic)
{
  if (size < magic.size())
    return false;
  return std::equal(magic.begin(), magic.end(), data);
}

bool StartsWith(const uint8_t* data, std::size_t size, const char* magic)
{
  const std::size_t n = std::strlen(magic);
  return size >= n && std::memcmp(data, magic, n) == 0;
}

bool IsPnm(const uint8_t* data, std::size_t size)
{
  // P2/P5 grey and P3/P6 colour; the header goes on after white space or
  // a comment, which may stand wherever white space may.
  if (size < 3 || data[0] != 'P')
    return false;
  if (data[1] != '2' && data[1] != '3' && data[1] != '5' && data[1] != '6')
    return false;
  const uint8_t c = data[2];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '#';
}

bool IsPcx(const uint8_t* data, std::size_t size)
{
  // One magic byte is little to go on: the version (0, 2 to 5) and the
  // encoding (0 none, 1 RLE) must be plausible too.
  if (size < 3 || data[0] != 0x0A)
    return false;
  const uint8_t version = data[1];
  return (version == 0 || (version >= 2 && version <= 5)) && data[2] <= 1;
}

bool IsMetafile(const uint8_t* data, std::size_t size)
{
  // Placeable WMF, plain WMF in memory or on disk (type 1 or 2, header of
  // nine words, version 0x100 or 0x300), EMF (record type 1, " EMF" at 40).
  if (StartsWith(data, size, {0xD7, 0xCD, 0xC6, 0x9A}))
    return true;
  if (size >= 6 && (data[0] == 1 || data[0] == 2) && data[1] == 0 && data[2] == 9 && data[3] == 0 && data[4] == 0 &&
      (data[5] == 1 || data[5] == 3))
    return true;
  return size >= 44 && StartsWith(data, size, {0x01, 0x00, 0x00, 0x00}) && std::memcmp(data + 40, " EMF", 4) == 0;
}

bool IsWebp(const uint8_t* data, std::size_t size)
{
  // A RIFF file of form type WEBP. The RIFF size is left to the decoder,
  // which calls a file shorter than it claims truncated.
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

// The kind of HEIF file an ISO-BMFF `ftyp` box at the start announces, from
// its major and compatible brands: Heif for the HEVC brands (still images
// heic, heix, heim, heis; sequences hevc, hevx, hevm, hevs) and for the
// codec-neutral mif1 and msf1, Avif for avif and avis (unless an HEVC brand
// is there as well, which makes it a HEIC that also lists AV1). Sequence
// brands are accepted because such files usually carry a still image as
// well, which is what libheif reads; one without is refused by the decoder.
// MP4 and QuickTime (isom, mp41, qt) list none of these and stay unknown;
// Canon's CR3 (crx) is taken as a camera raw before this is asked.
PLPictureFormat HeifKind(const uint8_t* data, std::size_t size)
{
  if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0)
    return PLPictureFormat::Unknown;
  const uint64_t boxSize = uint64_t(data[0]) << 24 | uint64_t(data[1]) << 16 | uint64_t(data[2]) << 8 | data[3];
  // The major brand, the minor version, then compatible brands to the end
  // of the box; a file cut inside the box is judged by what there is.
  if (boxSize < 16)
    return PLPictureFormat::Unknown;
  const std::size_t end = std::size_t(std::min<uint64_t>(boxSize, size));
  bool hevc = false, av1 = false, neutral = false;
  const auto weigh = [&](const uint8_t* brand) {
    const auto is = [brand](const char* name) { return std::memcmp(brand, name, 4) == 0; };
    for (const char* name : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs"})
      hevc |= is(name);
    av1 |= is("avif") || is("avis");
    neutral |= is("mif1") || is("msf1");
  };
  weigh(data + 8);
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    weigh(data + at);
  if (hevc)
    return PLPictureFormat::Heif;
  if (av1)
    return PLPictureFormat::Avif;
  return neutral ? PLPictureFormat::Heif : PLPictureFormat::Unknown;
}

// A video container, from its first bytes. Rules of their own, apart from
// the pictures': asked only once no picture format has claimed the bytes,
// so that HEIF, AVIF and CR3, ISO media as well, stay pictures.
PLVideoContainer VideoContainer(const uint8_t* data, std::size_t size)
{
  if (StartsWith(data, size, {0x1A, 0x45, 0xDF, 0xA3})) {
    // The EBML header names its document type near the start: the DocType
    // element (42 82), a one-byte size, then the name.
    const std::size_t end = std::min<std::size_t>(size, 64);
    for (std::size_t at = 4; at + 3 <= end; ++at)
      if (data[at] == 0x42 && data[at + 1] == 0x82 && (data[at + 2] & 0x80)) {
        const std::size_t length = data[at + 2] & 0x7F;
        if (length == 4 && at + 3 + 4 <= size && std::memcmp(data + at + 3, "webm", 4) == 0)
          return PLVideoContainer::WebM;
        break;
      }
    return PLVideoContainer::Matroska;
  }
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "AVI ", 4) == 0)
    return PLVideoContainer::Avi;
  if (size < 12)
    return PLVideoContainer::None;
  const uint32_t boxSize = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
  const auto typeIs = [&](const char* type) { return std::memcmp(data + 4, type, 4) == 0; };
  if (typeIs("ftyp")) {
    if (boxSize < 16)
      return PLVideoContainer::None;
    const auto brandIs = [&](const char* brand) { return std::memcmp(data + 8, brand, 4) == 0; };
    // Audio alone (iTunes' music, audio books), and JPEG 2000's kin.
    for (const char* audio : {"M4A ", "M4B ", "M4P ", "F4A ", "F4B ", "jp2 ", "jpx ", "jpm ", "mjp2"})
      if (brandIs(audio))
        return PLVideoContainer::None;
    if (brandIs("qt  "))
      return PLVideoContainer::QuickTime;
    if (brandIs("M4V ") || brandIs("M4VH") || brandIs("M4VP"))
      return PLVideoContainer::M4v;
    if (std::memcmp(data + 8, "3gp", 3) == 0 || std::memcmp(data + 8, "3g2", 3) == 0)
      return PLVideoContainer::ThreeGp;
    return PLVideoContainer::Mp4;
  }
  // QuickTime before ftyp existed: the movie's boxes come first.
  if (boxSize >= 8 && (typeIs("moov") || typeIs("mdat") || typeIs("wide") || typeIs("pnot")))
    return PLVideoContainer::QuickTime;
  return PLVideoContainer::None;
}

// A TIFF structure that holds a camera's raw data rather than a picture
// libtiff can show: IFD0 carries DNGVersion (every DNG), or IFD0 or one of
// its SubIFDs holds a colour filter array or linear raw data
// (PhotometricInterpretation 32803 or 34892: NEF, ARW, PEF, SRW, NRW, DCR
// and the DNG converters' output alike) or is compressed by a camera
// maker's raw codec (Sony 32767, Nikon 34713, Pentax 65535), or the header
// is followed by Canon's "CR" mark and version 2 (CR2, whose raw IFD says
// neither). The camera's make alone would not do: scanners and cameras of
// the same makers write plain RGB TIFF files.
//
// The directories may lie anywhere in the file (writers often put them
// after the data), so a file is read where they are, a block at a time,
// rather than whole; a read that fails reads as zeros and is left in the
// source for the caller to report.
class TiffLayout {
public:
  explicit TiffLayout(ByteSource& bytes) : m_Bytes(bytes), m_Size(bytes.Size()), m_Memory(bytes.Memory())
  {
    m_BigEndian = U8(0) == 'M';
  }

  bool HoldsRawData()
  {
    if (const uint8_t* mark = At(8, 3); mark != nullptr && std::memcmp(mark, "CR\x02", 3) == 0)
      return true;
    const uint64_t ifd0 = U32(4);
    bool raw = false;
    std::vector<uint64_t> subIfds;
    Walk(ifd0, true, raw, subIfds);
    for (std::size_t i = 0; i < subIfds.size() && i < MaxSubIfds && !raw; ++i) {
      std::vector<uint64_t> none;
      Walk(subIfds[i], false, raw, none);
    }
    return raw;
  }

private:
  static constexpr std::size_t MaxSubIfds = 8;
  static constexpr unsigned MaxEntries = 1000;

  static constexpr std::size_t BlockSize = 4096;

  // n bytes (at most BlockSize) at the offset; nullptr past the end or when
  // the read fails.
  const uint8_t* At(uint64_t at, std::size_t n)
  {
    if (at > m_Size || n > m_Size - at)
      return nullptr;
    if (m_Memory != nullptr)
      return m_Memory + at;
    if (at < m_BlockStart || at + n > m_BlockStart + m_BlockLength) {
      m_BlockLength = 0;
      const long long got = m_Bytes.Read(at, m_Block, BlockSize);
      if (got < 0)
        return nullptr;
      m_BlockStart = at;
      m_BlockLength = std::size_t(got);
      if (n > m_BlockLength)
        return nullptr;
    }
    return m_Block + (at - m_BlockStart);
  }
  uint64_t U8(uint64_t at)
  {
    const uint8_t* b = At(at, 1);
    return b != nullptr ? b[0] : 0;
  }
  uint64_t U16(uint64_t at)
  {
    const uint8_t* b = At(at, 2);
    if (b == nullptr)
      return 0;
    return m_BigEndian ? unsigned(b[0]) << 8 | b[1] : unsigned(b[1]) << 8 | b[0];
  }
  uint64_t U32(uint64_t at)
  {
    if (at + 4 > m_Size)
      return 0;
    const uint64_t a = U16(at), b = U16(at + 2);
    return m_BigEndian ? a << 16 | b : b << 16 | a;
  }

  // Looks at one directory's entries; the first also gives its SubIFDs.
  void Walk(uint64_t ifd, bool first, bool& raw, std::vector<uint64_t>& subIfds)
  {
    if (ifd < 8 || ifd + 2 > m_Size)
      return;
    const uint64_t count = std::min<uint64_t>(U16(ifd), MaxEntries);
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t entry = ifd + 2 + 12 * i;
      if (entry + 12 > m_Size)
        return;
      const uint64_t tag = U16(entry), type = U16(entry + 2), values = U32(entry + 4);
      const uint64_t shortValue = U16(entry + 8);
      switch (tag) {
      case 50706:  // DNGVersion
        raw |= first;
        break;
      case 262:  // PhotometricInterpretation
        raw |= type == 3 && (shortValue == 32803 || shortValue == 34892);
        break;
      case 259:  // Compression
        raw |= type == 3 && (shortValue == 32767 || shortValue == 34713 || shortValue == 65535);
        break;
      case 330:  // SubIFDs: offsets in the entry when one fits, elsewhere when more
        if (first && (type == 4 || type == 13) && values > 0) {
          const uint64_t at = values == 1 ? entry + 8 : U32(entry + 8);
          for (uint64_t n = 0; n < values && n < MaxSubIfds; ++n)
            subIfds.push_back(U32(at + 4 * n));
        }
        break;
      default:
        break;
      }
    }
  }

  ByteSource& m_Bytes;
  uint64_t m_Size;
  const uint8_t* m_Memory;
  bool m_BigEndian = false;
  uint8_t m_Block[BlockSize];
  uint64_t m_BlockStart = 0;
  std::size_t m_BlockLength = 0;
};

// Camera raws of a layout of their own: Olympus ORF ("IIRO", "IIRS",
// "MMOR"), Panasonic RW2 ("IIU\0"), Fujifilm RAF, Canon CR3 (ISO media of
// major brand "crx ", which no HEIF file has). These look like TIFF or HEIF
// only to a reader that checks less than the four bytes.
bool IsRawOfItsOwnLayout(const uint8_t* data, std::size_t size)
{
  for (const char* magic : {"IIRO", "IIRS", "MMOR", "FUJIFILMCCD-RAW"})
    if (StartsWith(data, size, magic))
      return true;
  if (StartsWith(data, size, {'I', 'I', 'U', 0x00}))
    return true;
  return size >= 12 && std::memcmp(data + 4, "ftypcrx ", 8) == 0;
}

// JPEG XL: the bare codestream's two bytes, or the container's signature
// box (a 12-byte box of type "JXL " holding 0D 0A 87 0A).
bool IsJxl(const uint8_t* data, std::size_t size)
{
  return StartsWith(data, size, {0xFF, 0x0A}) ||
         StartsWith(data, size, {0x00, 0x00, 0x00, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A});
}

struct OpenedFile {
  files::Handle handle;
  std::uint64_t size = 0;
};

OpenedFile OpenFile(const std::filesystem::path& path)
{
  // A FIFO or a device is refused before it can block the reader.
  OpenedFile file{files::OpenForReading(path.string())};
  if (!file.handle.IsOpen()) {
    if (errno == ENODEV)
      throw PLTextException(PL_ERRFORMAT_NOT_SUPPORTED, "Not a regular file: " + path.string());
    ThrowFileError(errno, path);
  }
  struct stat info {};
  if (::fstat(file.handle.Get(), &info) != 0)
    ThrowFileError(errno, path);
  file.size = std::uint64_t(info.st_size);
  return file;
}

struct FileContent {
  std::unique_ptr<uint8_t[]> data;
  std::size_t size = 0;
};

// The whole file is read rather than mapped: a mapped file that another
// program shortens while we decode it would kill us with SIGBUS.
FileContent ReadWholeFile(const OpenedFile& file, const std::filesystem::path& path)
{
  FileContent content;
  if (file.size > SIZE_MAX)
    ThrowFileError(ENOMEM, path);
  const auto expected = std::size_t(file.size);
  content.data.reset(new (std::nothrow) uint8_t[expected > 0 ? expected : 1]);
  if (!content.data)
    ThrowFileError(ENOMEM, path);
  // A file that changes size while we read it is taken as far as it goes.
  const long long got = files::ReadAt(file.handle, content.data.get(), expected, 0);
  if (got < 0)
    ThrowFileError(errno, path);
  content.size = std::size_t(got);
  return content;
}

// The format of bytes that start with data; whole holds all of them, for
// the rules that look past the start (TIFF's directories).
PLPictureFormat SniffFormat(const uint8_t* data, std::size_t size, ByteSource& whole)
{
  // Formats with a magic number of three bytes or more come first: they
  // cannot be mistaken for anything else (WebP's is two four-byte tags,
  // HEIF's the `ftyp` tag at 4 and a brand of ours). The two-byte ones (BMP, PNM) and
  // the single byte of PCX follow, each checked a little further so that a
  // text file is not taken for a picture. Metafiles are recognised before the
  // weak guesses only to be refused. PICT and Targa have no magic number at
  // all and are judged by how plausible their headers are; PICT's check is
  // the stricter (a version opcode at a fixed place), so it goes before
  // Targa's, which would accept almost anything.
  //
  // Where formats share a start, the order decides:
  //
  //   rule                           before            why
  //   JPEG FF D8 FF                  JPEG XL FF 0A     distinct second bytes; both before Targa
  //   raw of its own layout          TIFF              ORF's "IIRO"/"MMOR", RW2's "IIU\0"
  //     (ORF, RW2, RAF, CR3)                           share TIFF's byte order mark, not its 42
  //   TIFF holding raw data          plain TIFF        same header; told apart by IFD0 (DNGVersion)
  //     (DNG, CR2, NEF, ARW, PEF)                      or its SubIFDs (CFA, linear raw, a maker's
  //                                                    raw codec) and CR2's "CR" 2; libtiff would
  //                                                    show the mosaic or refuse it
  //   CR3 (ftyp major brand crx)     HEIF              ISO media both; no HEIF file has that major
  //                                                    brand, and a HEIF that lists crx among its
  //                                                    compatible ones stays HEIF
  //   PICT                           Targa             see above
  if (StartsWith(data, size, {0xFF, 0xD8, 0xFF}))
    return PLPictureFormat::Jpeg;
  if (IsJxl(data, size))
    return PLPictureFormat::Jxl;
  if (StartsWith(data, size, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
    return PLPictureFormat::Png;
  if (StartsWith(data, size, "GIF8"))
    return PLPictureFormat::Gif;
  if (IsRawOfItsOwnLayout(data, size))
    return PLPictureFormat::Raw;
  if (StartsWith(data, size, {'I', 'I', 0x2A, 0x00}) || StartsWith(data, size, {'M', 'M', 0x00, 0x2A}))
    return TiffLayout(whole).HoldsRawData() ? PLPictureFormat::Raw : PLPictureFormat::Tiff;
  if (StartsWith(data, size, {'I', 'I', 0x2B, 0x00}) || StartsWith(data, size, {'M', 'M', 0x00, 0x2B}))
    return PLPictureFormat::Tiff;
  if (StartsWith(data, size, {0xC5, 0xD0, 0xD3, 0xC6}))
    return PLPictureFormat::Eps;
  if (StartsWith(data, size, "8BPS"))
    return PLPictureFormat::Psd;
  if (IsWebp(data, size))
    return PLPictureFormat::Webp;
  if (const PLPictureFormat heif = HeifKind(data, size); heif != PLPictureFormat::Unknown)
    return heif;
  // Every video container's mark is four bytes or more (ISO media's `ftyp`
  // after HEIF's and CR3's brands, above).
  if (VideoContainer(data, size) != PLVideoContainer::None)
    return PLPictureFormat::Video;
  for (const char* bmp : {"BM", "BA", "CI", "CP", "IC", "PT"})
    if (StartsWith(data, size, bmp))
      return PLPictureFormat::Bmp;
  if (IsPnm(data, size))
    return PLPictureFormat::Pnm;
  if (IsPcx(data, size))
    return PLPictureFormat::Pcx;
  if (IsMetafile(data, size))
    return PLPictureFormat::Metafile;
  if (LooksLikePict(data, size))
    return PLPictureFormat::Pict;
  if (LooksLikeTga(data, size))
    return PLPictureFormat::Tga;
  return PLPictureFormat::Unknown;
}

// Every rule up to the raws' looks at the first 16 bytes at most, and the
// raws held in TIFF read the directories through the source: what a file's
// head says of being a raw is what the whole file would.
constexpr std::size_t HeadSize = 4096;

// Whether the file is a camera raw, from its head and, for one in TIFF, its
// directories: a raw is then read where its decoder needs it, not whole.
bool IsRawFile(FileBytes& bytes)
{
  const bool raw = PLIsRawSource(bytes);
  bytes.ThrowIfFailed();
  return raw;
}

}  // namespace

PLVideoContainer PLSniffVideo(const uint8_t* data, std::size_t size)
{
  if (data == nullptr)
    return PLVideoContainer::None;
  MemoryBytes whole(data, size);
  return SniffFormat(data, size, whole) == PLPictureFormat::Video ? VideoContainer(data, size) : PLVideoContainer::None;
}

PLPictureFormat PLSniffFormat(const uint8_t* data, std::size_t size)
{
  if (data == nullptr)
    return PLPictureFormat::Unknown;
  MemoryBytes whole(data, size);
  return SniffFormat(data, size, whole);
}

bool PLIsRawSource(ByteSource& source)
{
  if (const uint8_t* all = source.Memory())
    return SniffFormat(all, std::size_t(source.Size()), source) == PLPictureFormat::Raw;
  uint8_t head[HeadSize];
  const long long got = source.Read(0, head, sizeof head);
  return got > 0 && SniffFormat(head, std::size_t(got), source) == PLPictureFormat::Raw;
}

std::vector<std::string> PLFileExtensions()
{
  std::vector<std::string> extensions;
  for (const PLFormatEntry& format : PLFormats) {
    std::istringstream words(format.extensions);
    for (std::string extension; words >> extension;)
      extensions.push_back(extension);
  }
  return extensions;
}

namespace {

void CheckRequestedBpp(int requestedBpp)
{
  if (requestedBpp != 0 && requestedBpp != 32)
    throw PLTextException(PL_ERRFORMAT_NOT_SUPPORTED,
                          "Decoding to " + std::to_string(requestedBpp) + " bits per pixel is not supported.");
}

void ExpandIfRequested(PLBmp& bitmap, int requestedBpp)
{
  if (requestedBpp == 32 && bitmap.GetBitsPerPixel() != 32)
    bitmap.ExpandTo32();
}

[[noreturn]] void RefuseVideo()
{
  throw PLTextException(PL_ERRFORMAT_NOT_SUPPORTED, "A video, not a picture.");
}

// A camera raw is read where LibRaw looks (its headers and the preview are
// a small part of the file); a video not at all (it may be gigabytes); every
// other format whole.
PLSize DecodeOpened(const OpenedFile& file, const std::filesystem::path& path, PLBmp& bitmap,
                    const std::optional<PLReduceWish>& wish)
{
  FileBytes bytes(file.handle, file.size, path);
  if (IsRawFile(bytes))
    return DecodeRawFrom(bytes, bitmap, wish);
  uint8_t head[64];
  const long long got = bytes.Read(0, head, sizeof head);
  bytes.ThrowIfFailed();
  if (got > 0 && VideoContainer(head, std::size_t(got)) != PLVideoContainer::None &&
      PLSniffFormat(head, std::size_t(got)) == PLPictureFormat::Video)
    RefuseVideo();
  const FileContent content = ReadWholeFile(file, path);
  return PLAnyPicDecoder::DecodeMemory(content.data.get(), content.size, bitmap, wish);
}

}  // namespace

void PLAnyPicDecoder::DecodeFile(const std::filesystem::path& path, PLBmp& bitmap, int requestedBpp)
{
  const OpenedFile file = OpenFile(path);
  CheckRequestedBpp(requestedBpp);
  DecodeOpened(file, path, bitmap, std::nullopt);
  ExpandIfRequested(bitmap, requestedBpp);
}

void PLAnyPicDecoder::DecodeMemory(const uint8_t* data, std::size_t size, PLBmp& bitmap, int requestedBpp)
{
  CheckRequestedBpp(requestedBpp);
  DecodeMemory(data, size, bitmap, std::nullopt);
  ExpandIfRequested(bitmap, requestedBpp);
}

PLSize PLAnyPicDecoder::DecodeFile(const std::filesystem::path& path, PLBmp& bitmap,
                                   const std::optional<PLReduceWish>& wish)
{
  return DecodeOpened(OpenFile(path), path, bitmap, wish);
}

PLSize PLAnyPicDecoder::DecodeMemory(const uint8_t* data, std::size_t size, PLBmp& bitmap,
                                     const std::optional<PLReduceWish>& wish)
{
  const PLPictureFormat sniffed = PLSniffFormat(data, size);
  if (sniffed == PLPictureFormat::Video)
    RefuseVideo();
  const PLFormatEntry* format = PLFindFormat(sniffed);
  if (format == nullptr)
    throw PLTextException(PL_ERRWRONG_SIGNATURE, "Unknown file type.");
  return format->decode(data, size, bitmap, wish);
}
