// Catalogues for the tests of the check on opening, the backups and the
// restore: files made through AlbumDB, read back through it, and the two
// sets the check is held to. The damaged set is every way the tests know a
// catalogue to be damaged; the sound set is every oddity the catalogue's own
// rules allow, which must never be taken for damage.
#pragma once

#include "catalogue/Albumdb.h"
#include "catalogue/CatalogueCheck.h"

#include "common/byte_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace catalogue_fixture {

inline Bytes ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Album {
  std::string name;
  std::vector<std::string> pictures;
  friend bool operator==(const Album&, const Album&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Album& album)
{
  out << album.name << " {";
  for (const std::string& p : album.pictures)
    out << ' ' << p;
  return out << " }";
}

// Every album with its pictures, in slot order.
inline std::vector<Album> ContentsOf(AlbumDB& db)
{
  std::vector<std::string> names;
  db.ListAlbums([&](const char* name) { names.emplace_back(name); });
  std::vector<Album> albums;
  for (const std::string& name : names)
    albums.push_back({name, db.Pictures(name.c_str())});
  return albums;
}

// A folder of its own for a catalogue read once.
class TempFolder {
public:
  TempFolder()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "fotavo-catalogue-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a scratch folder");
    m_Path = pattern;
  }
  ~TempFolder()
  {
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return m_Path; }

private:
  std::filesystem::path m_Path;
};

// What a catalogue file holds, opened afresh in a folder of its own.
inline std::vector<Album> ContentsOfFile(const Bytes& bytes)
{
  TempFolder folder;
  WriteFile(folder.Path() / "album.db", bytes);
  AlbumDB db(folder.Path().string());
  db.OpenCatalogue();
  return ContentsOf(db);
}

// album.db in the folder holding these albums, made through AlbumDB; its bytes.
inline Bytes MakeCatalogue(const std::filesystem::path& folder, const std::vector<Album>& albums)
{
  std::filesystem::remove(folder / "album.db");
  {
    AlbumDB db(folder.string());
    db.OpenCatalogue();
    for (const Album& album : albums)
      db.AddAlbum(album.name.c_str(), album.pictures);
  }
  return ReadFile(folder / "album.db");
}

// The file's numbers are signed.
inline int32_t Le32(const Bytes& bytes, std::size_t offset)
{
  return int32_t(GetLe32(bytes, offset));
}
inline void PutLe32(Bytes& bytes, std::size_t offset, int32_t value)
{
  SetLe32(bytes, offset, uint32_t(value));
}

constexpr std::size_t HeaderSize = 24, SlotSize = 260, AlbumHeaderSize = 516, EntrySize = 264;

// Where the slot of the album of that name lies (a slot in use).
inline std::size_t SlotOf(const Bytes& bytes, const std::string& name)
{
  const auto capacity = std::size_t(Le32(bytes, 20));
  for (std::size_t i = 0; i < capacity; ++i) {
    const std::size_t slot = HeaderSize + SlotSize * i;
    if (bytes.at(slot) != 0 && std::strcmp(reinterpret_cast<const char*>(&bytes.at(slot)), name.c_str()) == 0)
      return slot;
  }
  throw std::runtime_error("no album " + name);
}
inline std::size_t BlockOf(const Bytes& bytes, const std::string& name)
{
  return std::size_t(Le32(bytes, SlotOf(bytes, name) + 256));
}
inline std::size_t EntryOf(const Bytes& bytes, const std::string& name, std::size_t k)
{
  return BlockOf(bytes, name) + AlbumHeaderSize + EntrySize * k;
}

// A catalogue with what a catalogue in use collects: an album with a name
// beyond ASCII, an empty one, a dropped one (its slot free with its name's
// tail and its offset left in it, its block dead), a dead entry behind a
// shortened album, an album moved to the end by a deletion and one renamed
// into the dead space at the front. Built in a folder of its own.
inline Bytes LivedInCatalogue()
{
  TempFolder folder;
  {
    AlbumDB db(folder.Path().string());
    db.OpenCatalogue();
    db.AddAlbum("Alpha", {"/photos/a/1.jpg", "/photos/a/2.jpg", "/photos/a/3.jpg"});
    db.AddAlbum("Gone", {"/photos/g/1.jpg"});
    db.AddAlbum("旅行", {"/photos/旅行/长城.jpg", "/photos/旅行/故宫.jpg"});
    db.AddAlbum("Void");
    db.AddAlbum("Beta", {"/photos/b/1.jpg", "/photos/b/2.jpg"});
    db.DeletePicture("Alpha", "/photos/a/3.jpg");  // a dead entry behind Alpha
    db.DeletePicture("Alpha", "/photos/a/1.jpg");  // Alpha moves to the end, behind Beta
    db.DropAlbum("Gone");
    db.RenameAlbum("Void", "Empty");  // into Alpha's old block, right after the directory
  }
  return ReadFile(folder.Path() / "album.db");
}
inline std::vector<Album> LivedInContents()
{
  return {
    {"Alpha", {"/photos/a/2.jpg"}},
    {"旅行", {"/photos/旅行/长城.jpg", "/photos/旅行/故宫.jpg"}},
    {"Empty", {}},
    {"Beta", {"/photos/b/1.jpg", "/photos/b/2.jpg"}},
  };
}

// The dropped album's slot: free, with its name's tail and its offset left.
inline std::size_t FreeSlotWithLeftovers(const Bytes& b)
{
  const auto capacity = std::size_t(Le32(b, 20));
  for (std::size_t i = 0; i < capacity; ++i)
    if (b.at(HeaderSize + SlotSize * i) == 0 && b.at(HeaderSize + SlotSize * i + 1) != 0)
      return HeaderSize + SlotSize * i;
  throw std::runtime_error("no free slot with leftovers");
}

struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
  CatalogueFault fault;
};

// Every way the tests damage LivedInCatalogue(), with the fault the check
// names first.
inline std::vector<Damage> DamagedSet()
{
  using F = CatalogueFault;
  const auto setName = [](Bytes& b, const std::string& album, const char* name) {
    const std::size_t slot = SlotOf(b, album), block = BlockOf(b, album);
    for (const std::size_t at : {slot, block})
      std::memcpy(&b.at(at), name, std::strlen(name) + 1);
  };
  return {
    {"empty file", [](Bytes& b) { b.clear(); }, F::BadSignature},
    {"cut inside the signature", [](Bytes& b) { b.resize(5); }, F::BadSignature},
    {"signature overwritten", [](Bytes& b) { std::memcpy(b.data(), "ALBUMDB", 7); }, F::BadSignature},
    {"first sector zeroed", [](Bytes& b) { std::fill(b.begin(), b.begin() + 512, 0); }, F::BadSignature},
    {"cut inside the header", [](Bytes& b) { b.resize(20); }, F::HeaderCut},
    {"capacity 0", [](Bytes& b) { PutLe32(b, 20, 0); }, F::DirectoryOutside},
    {"negative capacity", [](Bytes& b) { PutLe32(b, 20, -8); }, F::DirectoryOutside},
    {"absurd capacity", [](Bytes& b) { PutLe32(b, 20, 0x7FFFFFF8); }, F::DirectoryOutside},
    {"cut inside the directory", [](Bytes& b) { b.resize(HeaderSize + SlotSize * 5); }, F::DirectoryOutside},
    {"negative album count", [](Bytes& b) { PutLe32(b, 16, -1); }, F::AlbumCountOutside},
    {"album count above capacity", [](Bytes& b) { PutLe32(b, 16, 9); }, F::AlbumCountOutside},
    {"album count two more than the albums", [](Bytes& b) { PutLe32(b, 16, 6); }, F::AlbumCountOutside},
    {"album count two fewer than the albums", [](Bytes& b) { PutLe32(b, 16, 2); }, F::AlbumCountOutside},
    {"directory zeroed", [](Bytes& b) { std::fill_n(b.begin() + HeaderSize, 8 * SlotSize, 0); }, F::AlbumCountOutside},
    {"slot name without its NUL",
     [](Bytes& b) { std::fill_n(b.begin() + std::ptrdiff_t(SlotOf(b, "Beta")), 256, 'x'); }, F::NameNotEnded},
    {"block name without its NUL",
     [](Bytes& b) { std::fill_n(b.begin() + std::ptrdiff_t(BlockOf(b, "Empty")), 256, 'y'); }, F::NameNotEnded},
    {"negative block offset", [](Bytes& b) { PutLe32(b, SlotOf(b, "Beta") + 256, -516); }, F::BlockOutside},
    {"block offset past the end", [](Bytes& b) { PutLe32(b, SlotOf(b, "Beta") + 256, int32_t(b.size() + 4)); },
     F::BlockOutside},
    {"block in the directory", [](Bytes& b) { PutLe32(b, SlotOf(b, "Beta") + 256, 24 + 260); }, F::BlockOutside},
    {"block in the header", [](Bytes& b) { PutLe32(b, SlotOf(b, "Beta") + 256, 0); }, F::BlockOutside},
    {"block header cut by the end", [](Bytes& b) { PutLe32(b, SlotOf(b, "Beta") + 256, int32_t(b.size() - 100)); },
     F::BlockOutside},
    {"negative entry count", [](Bytes& b) { PutLe32(b, BlockOf(b, "旅行") + 512, -2); }, F::EntryCountOutside},
    {"entries past the end", [](Bytes& b) { PutLe32(b, BlockOf(b, "旅行") + 512, 100000); }, F::EntryCountOutside},
    {"file cut inside the last album's entries", [](Bytes& b) { b.resize(EntryOf(b, "Alpha", 0) + 100); },
     F::EntryCountOutside},
    {"slot pointing at another album's block",
     [](Bytes& b) { PutLe32(b, SlotOf(b, "Beta") + 256, int32_t(BlockOf(b, "Empty"))); }, F::BlockOfAnotherAlbum},
    {"slot pointing into picture entries",
     [](Bytes& b) { PutLe32(b, SlotOf(b, "Empty") + 256, int32_t(EntryOf(b, "旅行", 0))); }, F::BlockOfAnotherAlbum},
    {"path without its NUL", [](Bytes& b) { std::fill_n(b.begin() + std::ptrdiff_t(EntryOf(b, "Beta", 1)), 260, 'p'); },
     F::PathNotEnded},
    {"two albums of one name", [=](Bytes& b) { setName(b, "Beta", "Alpha"); }, F::SameAlbumName},
    {"two albums of one name in other letter case", [=](Bytes& b) { setName(b, "Beta", "aLPHA"); }, F::SameAlbumName},
    {"directory overwritten by letters",
     [](Bytes& b) {
       for (std::size_t i = HeaderSize; i < HeaderSize + 2 * SlotSize; ++i)
         b[i] = uint8_t('A' + i % 26);
     },
     F::NameNotEnded},
  };
}

struct Oddity {
  const char* what;
  std::function<void(Bytes&)> apply;
  // What it makes of LivedInContents(), when it changes what the albums hold.
  std::function<void(std::vector<Album>&)> contents = [](std::vector<Album>&) {};
};

// What the catalogue's rules allow, made in LivedInCatalogue().
inline std::vector<Oddity> SoundSet()
{
  return {
    {"as it is", [](Bytes&) {}},
    {"header bytes 8-11 set",
     [](Bytes& b) {
       b[8] = 0xAB;
       b[11] = 0xCD;
     }},
    {"version -1", [](Bytes& b) { PutLe32(b, 12, -1); }},
    {"the lowest version", [](Bytes& b) { PutLe32(b, 12, INT32_MIN); }},
    {"album count one more than the albums", [](Bytes& b) { PutLe32(b, 16, 5); }},
    {"album count one fewer than the albums", [](Bytes& b) { PutLe32(b, 16, 3); }},
    {"free slot with a negative offset", [](Bytes& b) { PutLe32(b, FreeSlotWithLeftovers(b) + 256, -1); }},
    {"free slot with an offset past the end",
     [](Bytes& b) { PutLe32(b, FreeSlotWithLeftovers(b) + 256, int32_t(b.size() + 1000)); }},
    {"free slot with a name tail without a NUL",
     [](Bytes& b) { std::fill_n(b.begin() + std::ptrdiff_t(FreeSlotWithLeftovers(b)) + 1, 255, 'z'); }},
    {"free slot left by an album of a live album's name",
     [](Bytes& b) { std::memcpy(&b.at(FreeSlotWithLeftovers(b) + 1), "eta", 4); }},
    {"unused slots holding leftovers",
     [](Bytes& b) {
       const std::size_t last = HeaderSize + SlotSize * 7;
       std::memcpy(&b.at(last), "\0ld album", 10);
       PutLe32(b, last + 256, 123456789);
     }},
    {"dead space of other bytes",
     [](Bytes& b) {
       // The dropped album's block, and what follows Empty in Alpha's old block.
       const auto gone = std::size_t(Le32(b, FreeSlotWithLeftovers(b) + 256));
       std::fill_n(b.begin() + std::ptrdiff_t(gone), AlbumHeaderSize + EntrySize, 0xFF);
       std::fill_n(b.begin() + std::ptrdiff_t(BlockOf(b, "Empty") + AlbumHeaderSize), EntrySize, 0x00);
     }},
    {"dead space after the last block", [](Bytes& b) { b.resize(b.size() + 4096, 0xEE); }},
    {"leftovers after the NUL of names and paths",
     [](Bytes& b) {
       std::memset(&b.at(SlotOf(b, "Beta") + 5), 'q', 200);
       std::memset(&b.at(BlockOf(b, "Beta") + 5), 'r', 500);
       std::memset(&b.at(EntryOf(b, "Beta", 0) + 16), 's', 240);
     }},
    {"names that differ in bytes beyond ASCII only",
     [](Bytes& b) {
       // 0xC4 and 0xE4 are one letter in two cases in other code pages.
       for (const std::size_t at : {SlotOf(b, "Empty"), BlockOf(b, "Empty")})
         std::memcpy(&b.at(at), "\xC4mpty", 6);
       for (const std::size_t at : {SlotOf(b, "Beta"), BlockOf(b, "Beta")})
         std::memcpy(&b.at(at), "\xE4mpty", 6);
     },
     [](std::vector<Album>& albums) {
       albums[2].name = "\xC4mpty";
       albums[3].name = "\xE4mpty";
     }},
    {"blocks that share bytes",
     [](Bytes& b) {
       // An album given a picture at the end of the file by a writer that
       // did not move its block first: its last entry is the next block's head.
       if (EntryOf(b, "Beta", 2) != BlockOf(b, "Alpha"))
         throw std::runtime_error("Beta is not followed by Alpha");
       PutLe32(b, BlockOf(b, "Beta") + 512, 3);
     },
     [](std::vector<Album>& albums) { albums[3].pictures.push_back("Alpha"); }},
    {"a capacity that is no multiple of eight", [](Bytes& b) { PutLe32(b, 20, 7); }},
  };
}

}  // namespace catalogue_fixture
