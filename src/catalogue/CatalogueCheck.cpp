/*
 * Decides whether the bytes of an album.db form a sound catalogue, reading them without changing
 * them. The check goes from the outside in: the header, then the directory's slots, then the block
 * each named slot points at, with each stage bounding what the next may read. It stops at the
 * first fault, which the result carries along with the counts gathered so far. Files and buffers
 * go through the same Checker behind a small Source interface, whose size must be set before Run,
 * since the bounds are measured against it. A Checker serves one Run, because its result and names
 * accumulate.
 */
#include "catalogue/CatalogueCheck.h"

#include "catalogue/Albumdb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

// Named, not anonymous: the library compiles as one unity file beside Albumdb.cpp.
namespace structure {

constexpr char MagicText[8] = {'a', 'l', 'b', 'u', 'm', 'd', 'b', '\0'};
constexpr std::uint64_t HeaderSize = sizeof(CatalogueHeader);
constexpr std::uint64_t SlotSize = sizeof(DirectoryEntry);
constexpr std::uint64_t AlbumHeaderSize = sizeof(AlbumHeader);
constexpr std::uint64_t EntrySize = sizeof(PictureEntry);
// The block's own title is held to this length too, so both names are judged by the directory's
// limit.
constexpr std::size_t NameField = sizeof(DirectoryEntry::Title);
constexpr std::size_t PathField = sizeof(PictureEntry::Path);
// Offsets are stored in 32 bits: nothing the catalogue points at lies beyond.
constexpr std::uint64_t MaxFileSize = INT32_MAX;
// Slots and entries are read this many bytes' worth at a time.
constexpr std::size_t ChunkBytes = 1 << 16;

// Where the bytes come from: an open file or a buffer.
class Source {
public:
  virtual ~Source() = default;
  // Reads exactly n bytes at the offset, or fails (errno set for a file).
  virtual bool Read(void* data, std::size_t n, std::uint64_t offset) = 0;
  std::uint64_t size = 0;
};

// Keeps a reference to the handle, which must stay open while the source is used. The size is left
// at 0 for the creator to fill in.
class FileSource : public Source {
public:
  explicit FileSource(const files::Handle& file) : m_File(file) {}
  bool Read(void* data, std::size_t n, std::uint64_t offset) override
  {
    const long long got = files::ReadAt(m_File, data, n, offset);
    // A short read counts as a failure, so callers never look at a partly filled record.
    if (got == static_cast<long long>(n))
      return true;
    if (got >= 0)
      errno = EIO;  // the file was cut short while it was read
    return false;
  }

private:
  const files::Handle& m_File;
};

class MemorySource : public Source {
public:
  MemorySource(const void* bytes, std::size_t n) : m_Bytes(static_cast<const char*>(bytes)) { size = n; }
  bool Read(void* data, std::size_t n, std::uint64_t offset) override
  {
    // The offset is compared first so that size - offset cannot wrap below zero.
    if (offset > size || n > size - offset)
      return false;
    // An empty buffer may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0)
      std::memcpy(data, m_Bytes + offset, n);
    return true;
  }

private:
  const char* m_Bytes;
};

// True when a terminator lies in the field's first `within` bytes. This must hold before the field
// is made into a string_view, which would otherwise run on past its end.
template <std::size_t N>
bool Ended(const char (&field)[N], std::size_t within = N)
{
  return std::memchr(field, '\0', std::min(N, within)) != nullptr;
}

// The name as the catalogue compares it: ASCII letters folded.
std::string Folded(std::string_view name)
{
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z')
      c = char(c + ('a' - 'A'));
  return folded;
}

class Checker {
public:
  Checker(Source& source, CheckDepth depth) : m_Source(source), m_Depth(depth) {}

  CatalogueCheck Run()
  {
    CatalogueHeader header{};
    // The header is read as opening reads it: what the file lacks stays zero.
    const std::uint64_t headerBytes = std::min<std::uint64_t>(m_Source.size, HeaderSize);
    if (!Read(&header, std::size_t(headerBytes), 0))
      return m_Result;
    // An empty file ends here, its header being all zeros. A file cut after a good signature gets
    // as far as the HeaderCut test.
    if (std::memcmp(header.Magic, MagicText, sizeof MagicText) != 0)
      return Fail(CatalogueFault::BadSignature);
    if (header.Version > 0)
      return Fail(CatalogueFault::WrongVersion);
    if (headerBytes < HeaderSize)
      return Fail(CatalogueFault::HeaderCut);

    const std::uint64_t size = std::min(m_Source.size, MaxFileSize);
    // Capacity is known to be positive before it is cast, and the product is taken in 64 bits, so
    // a huge capacity cannot wrap round to a small size.
    if (header.Capacity <= 0 || HeaderSize + SlotSize * std::uint64_t(header.Capacity) > size)
      return Fail(CatalogueFault::DirectoryOutside);
    if (header.AlbumCount < 0 || header.AlbumCount > header.Capacity)
      return Fail(CatalogueFault::AlbumCountOutside);
    m_DirectoryEnd = HeaderSize + SlotSize * std::uint64_t(header.Capacity);

    std::vector<DirectoryEntry> slots(ChunkBytes / SlotSize);
    for (int first = 0; first < header.Capacity; first += int(slots.size())) {
      // The last chunk may be short: if 100 slots fitted a chunk, a capacity of 250 would be read
      // as 100, 100 and 50.
      const std::size_t n = std::min<std::size_t>(slots.size(), std::size_t(header.Capacity - first));
      if (!Read(slots.data(), n * SlotSize, HeaderSize + SlotSize * std::uint64_t(first)))
        return m_Result;
      // An empty title marks a free slot. It is skipped wherever it lies, so named slots need not
      // be adjacent.
      for (std::size_t k = 0; k < n; ++k)
        if (slots[k].Title[0] != '\0' && !CheckAlbum(slots[k], first + int(k)))
          return m_Result;
    }
    // A cut between the writes of a slot and of the count leaves it one
    // off; further off, slots were lost (a directory written over).
    if (header.AlbumCount > m_Result.albums + 1 || header.AlbumCount < m_Result.albums - 1)
      return Fail(CatalogueFault::AlbumCountOutside);
    return m_Result;
  }

private:
  bool Read(void* data, std::size_t n, std::uint64_t offset)
  {
    if (m_Source.Read(data, n, offset))
      return true;
    m_Result.fault = CatalogueFault::Unreadable;
    m_Result.error = errno ? errno : EIO;
    return false;
  }

  // For faults of the catalogue as a whole; those that belong to one album go through Refuse,
  // which records the slot.
  CatalogueCheck Fail(CatalogueFault fault)
  {
    m_Result.fault = fault;
    return m_Result;
  }

  bool Refuse(CatalogueFault fault, int slot)
  {
    m_Result.fault = fault;
    m_Result.slot = slot;
    return false;
  }

  // Returns false with the fault already in m_Result, so Run only has to hand the result back.
  bool CheckAlbum(const DirectoryEntry& slot, int index)
  {
    if (!Ended(slot.Title))
      return Refuse(CatalogueFault::NameNotEnded, index);
    const std::string_view name(slot.Title);
    // Names are compared folded here: "Trip" and "TRIP" in two slots are the same album twice.
    if (!m_Names.insert(Folded(name)).second)
      return Refuse(CatalogueFault::SameAlbumName, index);

    const std::uint64_t size = std::min(m_Source.size, MaxFileSize);
    // The sign is tested before the cast, which would turn a negative offset into a huge one. A
    // block may not begin inside the directory, where its bytes would be slots as well.
    if (slot.BlockOffset < 0 || std::uint64_t(slot.BlockOffset) < m_DirectoryEnd ||
        std::uint64_t(slot.BlockOffset) + AlbumHeaderSize > size)
      return Refuse(CatalogueFault::BlockOutside, index);
    const auto offset = std::uint64_t(slot.BlockOffset);
    AlbumHeader album;
    if (!Read(&album, sizeof album, offset))
      return false;
    // Only the first 256 bytes of the block's name are ever used.
    if (!Ended(album.Title, NameField))
      return Refuse(CatalogueFault::NameNotEnded, index);
    // Compared exactly, unlike the check for duplicates: a slot "Trip" whose block says "trip" is
    // refused.
    if (std::string_view(album.Title) != name)
      return Refuse(CatalogueFault::BlockOfAnotherAlbum, index);
    // A block that ends exactly at the end of the file passes.
    if (album.EntryCount < 0 || offset + AlbumHeaderSize + std::uint64_t(album.EntryCount) * EntrySize > size)
      return Refuse(CatalogueFault::EntryCountOutside, index);

    // Counted before the paths are read, so a PathNotEnded result includes the album at fault.
    ++m_Result.albums;
    m_Result.pictures += album.EntryCount;
    if (m_Depth == CheckDepth::Outline)
      return true;
    std::vector<PictureEntry> entries(ChunkBytes / EntrySize);
    for (std::int64_t first = 0; first < album.EntryCount; first += std::int64_t(entries.size())) {
      const auto n = std::size_t(std::min<std::int64_t>(std::int64_t(entries.size()), album.EntryCount - first));
      if (!Read(entries.data(), n * EntrySize, offset + AlbumHeaderSize + std::uint64_t(first) * EntrySize))
        return false;
      for (std::size_t k = 0; k < n; ++k)
        if (!Ended(entries[k].Path, PathField))
          return Refuse(CatalogueFault::PathNotEnded, index);
    }
    return true;
  }

  Source& m_Source;
  CheckDepth m_Depth;
  CatalogueCheck m_Result;
  // Set by Run before the first CheckAlbum, which needs it as the lowest offset for a block.
  std::uint64_t m_DirectoryEnd = 0;
  std::unordered_set<std::string> m_Names;
};

}  // namespace structure

const char* FaultName(CatalogueFault fault)
{
  switch (fault) {
  case CatalogueFault::None:
    return "none";
  case CatalogueFault::BadSignature:
    return "bad signature";
  case CatalogueFault::WrongVersion:
    return "wrong version";
  case CatalogueFault::HeaderCut:
    return "header cut";
  case CatalogueFault::DirectoryOutside:
    return "directory outside the file";
  case CatalogueFault::AlbumCountOutside:
    // Also the text for a count within the capacity that disagrees with the named slots by more
    // than one.
    return "album count outside 0..capacity";
  case CatalogueFault::NameNotEnded:
    return "name not ended";
  case CatalogueFault::BlockOutside:
    return "block outside the file";
  case CatalogueFault::EntryCountOutside:
    return "entry count outside the file";
  case CatalogueFault::BlockOfAnotherAlbum:
    return "block of another album";
  case CatalogueFault::PathNotEnded:
    return "path not ended";
  case CatalogueFault::SameAlbumName:
    return "same album name twice";
  case CatalogueFault::Unreadable:
    return "unreadable";
  }
  // Reached only by a value that is none of the cases above.
  return "?";
}

CatalogueCheck CheckCatalogue(const files::Handle& file, CheckDepth depth)
{
  structure::FileSource source(file);
  // The size is taken once: bytes added later are not looked at, and a file that shrinks meanwhile
  // shows up as Unreadable.
  const long long size = files::Size(file);
  if (size < 0) {
    CatalogueCheck result;
    result.fault = CatalogueFault::Unreadable;
    result.error = errno ? errno : EIO;
    return result;
  }
  source.size = std::uint64_t(size);
  return structure::Checker(source, depth).Run();
}

CatalogueCheck CheckCatalogue(const void* bytes, std::size_t size, CheckDepth depth)
{
  structure::MemorySource source(bytes, size);
  return structure::Checker(source, depth).Run();
}

CatalogueCheck CheckCatalogueFile(const std::string& path, CheckDepth depth)
{
  // The handle lives until the check has returned, as the FileSource refers to it.
  const files::Handle file = files::OpenForReading(path);
  if (!file.IsOpen()) {
    CatalogueCheck result;
    result.fault = CatalogueFault::Unreadable;
    result.error = errno ? errno : EIO;
    return result;
  }
  return CheckCatalogue(file, depth);
}
