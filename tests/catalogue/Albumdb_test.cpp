/*
 * Runs AlbumDB on real files in a temporary folder and checks both what its methods return and the
 * bytes they leave. The byte checks rest on one layout: a 24-byte header with the album count at
 * 16 and the capacity at 20, then 260-byte slots with a block offset at 256, then blocks of 516
 * bytes plus 264 per picture with their count at 512. Fault settings and the call recorder are
 * shared state, set around a change and then reset. Two derived fixtures build on the basic one,
 * to fail each write in turn and to replay power cuts.
 */
#include "catalogue/Albumdb.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StringTable.h"

#include "common/byte_writer.h"
#include "common/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Albumdb_test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty instead of throwing, so a test that needs the file
// to be there has to check the size or the content.
Bytes ReadBytes(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncating matters for the cases that shorten the file, since no old tail may stay behind the
// new bytes. The stream closes on return, so the bytes are written out before a test opens the
// catalogue on them.
void WriteBytes(const fs::path& path, const Bytes& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The file's numbers are signed.
int32_t Le32(const Bytes& bytes, std::size_t offset)
{
  return int32_t(GetLe32(bytes, offset));
}

// The cast keeps the bit pattern of a negative number: -1 goes in as 0xFFFFFFFF and Le32 gives -1
// back. The damage cases use this for negative counts, offsets and versions.
void PutLe32(Bytes& bytes, std::size_t offset, int32_t value)
{
  SetLe32(bytes, offset, uint32_t(value));
}

// Reads up to the first NUL. The at() call checks the first byte alone, so the offset must point
// to a text that ends inside the buffer.
std::string TextAt(const Bytes& bytes, std::size_t offset)
{
  return std::string(reinterpret_cast<const char*>(&bytes.at(offset)));
}

// The expected or actual state of one album as a plain value. The defaulted comparison covers the
// name and the pictures in order, so a single EXPECT_EQ on a vector of these compares a whole
// catalogue.
struct Album {
  std::string name;
  std::vector<std::string> pictures;
  friend bool operator==(const Album&, const Album&) = default;
};

// gtest finds this operator through the argument's namespace and uses it to print the two sides of
// a failed comparison.
std::ostream& operator<<(std::ostream& out, const Album& album)
{
  out << album.name << " {";
  for (const std::string& p : album.pictures)
    out << ' ' << p;
  return out << " }";
}

// Each name is copied into a string inside the callback, so nothing here depends on how long the
// pointer stays valid.
std::vector<std::string> Names(AlbumDB& db)
{
  std::vector<std::string> names;
  db.ListAlbums([&](const char* name) { names.emplace_back(name); });
  return names;
}

// Reads through the current album, so it leaves `name` selected and the read cursor behind the
// last picture. Tests that watch the current album call db.Pictures instead. An unknown name gives
// an empty list, because the selection then has a picture count of 0. Each read is expected to
// return 264, the size of one entry.
std::vector<std::string> Pictures(AlbumDB& db, const std::string& name)
{
  db.SelectAlbum(name.c_str());
  std::vector<std::string> pictures;
  for (int i = 0, n = db.PictureCount(); i < n; ++i) {
    EXPECT_EQ(db.ReadNextPicture(), 264);
    pictures.emplace_back(db.CurrentPicturePath());
  }
  return pictures;
}

// Every album with its pictures, in slot order.
std::vector<Album> Contents(AlbumDB& db)
{
  // Names returns its whole list before the loop starts, so no album is selected while ListAlbums
  // is still running. Afterwards the last album listed is the current one, and a test that needs
  // another has to select it again.
  std::vector<Album> albums;
  for (const std::string& name : Names(db))
    albums.push_back({name, Pictures(db, name)});
  return albums;
}

// Turns success and failure into one comparable text: the exception's message, or "(no exception)"
// when the action returns. An exception that is not an Exception passes through and fails the
// test.
std::string MessageOf(const std::function<void()>& action)
{
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

// compare() clips the range to the text's length, so a text shorter than the prefix simply
// compares unequal: "ab" is not taken to start with "abc". Used where the system's own error text
// follows the program's message.
bool StartsWith(const std::string& text, const std::string& prefix)
{
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Gives each test a folder of its own, removed at the end, and the helpers that open the catalogue
// in it and read its files. Tests with a table of cases empty this folder themselves between
// cases.
class Catalogue : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The faults outlive a single test, so they are cleared both here and in TearDown. A test that
    // stops at a failed assertion could otherwise pass its injected error on to the next one.
    files::Faults() = {};
    std::string pattern = (fs::temp_directory_path() / "fotavo-catalogue-XXXXXX").string();
    // mkdtemp replaces the six X in place and makes the folder, which is why the pattern must be a
    // writable string and `folder` is assigned only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override
  {
    files::Faults() = {};
    fs::remove_all(folder);
  }

  // Throws when the catalogue cannot be opened. An open AlbumDB keeps others out of the same
  // folder, so a test must reset its pointer before calling this again; in a plain `db = Open()`
  // the new object would be opened while the old one still held the catalogue.
  std::unique_ptr<AlbumDB> Open()
  {
    auto db = std::make_unique<AlbumDB>(folder.string());
    db->OpenCatalogue();
    return db;
  }

  // n albums named A0, A1, ..., album i with i % 3 + 1 pictures.
  static void AddAlbums(AlbumDB& db, int first, int n)
  {
    // AddAlbum makes the new album current, so the pictures go to it without a selection. The
    // counts run 1, 2, 3, 1, 2, ...: A2 and A5 have three pictures, A3 and A6 one. The last album
    // added stays current, and in a new catalogue its block is the last in the file.
    for (int i = first; i < first + n; ++i) {
      const std::string name = "A" + std::to_string(i);
      db.AddAlbum(name.c_str());
      for (int p = 0; p <= i % 3; ++p)
        db.AppendPicture(("/photos/" + name + "/p" + std::to_string(p) + ".jpg").c_str());
    }
  }

  // Read from the disk at each call, also while the catalogue is open, so a test sees what has
  // really been written and not what the object remembers.
  Bytes Db() const { return ReadBytes(folder / "album.db"); }
  Bytes Bak() const { return ReadBytes(folder / "album.bak"); }
  // Whatever else lies in the folder: files built aside and left behind.
  std::vector<std::string> Leftovers() const
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // These three names belong in the folder. Anything else counts as left behind, including a
      // file a test has put there on purpose.
      if (name != "album.db" && name != "album.bak" && name != "album.lock")
        names.push_back(name);
    }
    return names;
  }

  // Set in SetUp, and the root for every path the tests build. Helpers read it at each call, so it
  // stays valid when a test removes and recreates the folder.
  fs::path folder;
};

// A new catalogue is a header and eight empty slots, 24 + 8 * 260 = 2104 bytes, with no blocks.
// Creating it makes no backup, since there is nothing yet to back up.
TEST_F(Catalogue, FirstOpenCreatesTheEmptyCatalogue)
{
  auto db = Open();
  const Bytes bytes = Db();
  ASSERT_EQ(bytes.size(), 2104u);
  const Bytes head = {0x61, 0x6C, 0x62, 0x75, 0x6D, 0x64, 0x62, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  EXPECT_TRUE(std::all_of(bytes.begin() + 24, bytes.end(), [](unsigned char b) { return b == 0; }));
  EXPECT_FALSE(fs::exists(folder / "album.bak"));
  EXPECT_TRUE(Leftovers().empty());

  // Starting from a list that already holds an item shows that an empty catalogue makes no call at
  // all: the item stays and nothing joins it.
  std::vector<std::string> listed = {"earlier item"};
  db->ListAlbums([&](const char* name) { listed.emplace_back(name); });
  EXPECT_EQ(listed, std::vector<std::string>{"earlier item"});
}

// Pins the format down by literal offsets. The size is 2104 for the header and directory, 516 for
// the block's head and 264 for its one entry, 2884 in all. The inner scope closes the catalogue
// before the bytes are read.
TEST_F(Catalogue, OneAlbumWithOnePictureIsLaidOutByteForByte)
{
  {
    auto db = Open();
    db->AddAlbum("假日 Holiday");
    db->AppendPicture("/home/me/照片/a.jpg");
  }
  const Bytes bytes = Db();
  ASSERT_EQ(bytes.size(), 2884u);
  EXPECT_EQ(Le32(bytes, 12), 0);  // Version
  EXPECT_EQ(Le32(bytes, 16), 1);  // AlbumCount
  EXPECT_EQ(Le32(bytes, 20), 8);  // Capacity
  EXPECT_EQ(TextAt(bytes, 24), "假日 Holiday");
  // The number in the slot is an absolute file offset. The first block follows directly after the
  // eight slots, at 2104.
  EXPECT_EQ(Le32(bytes, 24 + 256), 2104);
  // From 284, the end of slot 0, up to the first block lie the seven free slots, which must be all
  // zero.
  EXPECT_TRUE(std::all_of(bytes.begin() + 284, bytes.begin() + 2104, [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(TextAt(bytes, 2104), "假日 Holiday");
  // The block's title takes 512 bytes, so the count is at 2104 + 512 = 2616 and the first entry at
  // 2620. The entry's path takes 260 bytes, which puts its last number at 2880.
  EXPECT_EQ(Le32(bytes, 2616), 1);  // EntryCount
  EXPECT_EQ(TextAt(bytes, 2620), "/home/me/照片/a.jpg");
  EXPECT_EQ(Le32(bytes, 2880), 0);  // Reserved
}

TEST_F(Catalogue, PicturesReadBackInTheOrderAdded)
{
  auto db = Open();
  db->AddAlbum("Trip");
  // A new album is current at once, so the pictures below need no SelectAlbum.
  EXPECT_STREQ(db->CurrentAlbumName(), "Trip");
  EXPECT_EQ(db->PictureCount(), 0);
  for (const char* path : {"/a/1.jpg", "/a/2.png", "/a/3.gif"})
    db->AppendPicture(path);
  EXPECT_EQ(Pictures(*db, "Trip"), (std::vector<std::string>{"/a/1.jpg", "/a/2.png", "/a/3.gif"}));
  EXPECT_EQ(db->PictureCount(), 3);

  // The old object has to go before the new one opens, and the second comparison then rests on the
  // file alone, without anything the first object held in memory.
  db.reset();
  db = Open();
  EXPECT_EQ(Contents(*db), (std::vector<Album>{{"Trip", {"/a/1.jpg", "/a/2.png", "/a/3.gif"}}}));
}

// Both results are taken before either is compared. Were they to share one buffer, the second call
// would overwrite the first text and the first comparison would fail. The catalogue need not be
// open for this.
TEST_F(Catalogue, CataloguePathAndBackupPathAreTextsOfTheirOwn)
{
  AlbumDB db(folder.string());
  const auto catalogue = db.CataloguePath();
  const auto backup = db.BackupPath();
  EXPECT_EQ(std::string(catalogue), (folder / "album.db").string());
  EXPECT_EQ(std::string(backup), (folder / "album.bak").string());
}

// Each read or change by name, made while another album is current and half
// read: the named album changes as asked, and the current album, its count
// and its read cursor go on as if nothing had happened.
TEST_F(Catalogue, NamedReadsAndChangesLeaveTheCurrentAlbumAndItsCursorAlone)
{
  struct Case {
    const char* what;
    std::function<void(AlbumDB&)> change;
    Album named;  // the named album afterwards
  };
  // Five albums are there and A2 is current, with its first picture read. The cases change an
  // album before it, A1, or the last one, A4. Both "a1" as a name and "/PHOTOS/A1/p0.jpg" as a
  // path have to match in spite of their letters' case.
  const Case cases[] = {
    {"Pictures",
     [](AlbumDB& db) {
       EXPECT_EQ(db.Pictures("a1"), (std::vector<std::string>{"/photos/A1/p0.jpg", "/photos/A1/p1.jpg"}));
     },
     {"A1", {"/photos/A1/p0.jpg", "/photos/A1/p1.jpg"}}},
    {"AppendPictures to an album behind the current one",
     [](AlbumDB& db) {
       EXPECT_TRUE(db.AppendPictures("a1", {"/n1.jpg", "/n2.jpg"}));
     },
     {"A1", {"/photos/A1/p0.jpg", "/photos/A1/p1.jpg", "/n1.jpg", "/n2.jpg"}}},
    {"AppendPictures to the last album",
     [](AlbumDB& db) { EXPECT_TRUE(db.AppendPictures("A4", {"/n1.jpg"})); },
     {"A4", {"/photos/A4/p0.jpg", "/photos/A4/p1.jpg", "/n1.jpg"}}},
    {"DeletePicture of the first",
     [](AlbumDB& db) { EXPECT_TRUE(db.DeletePicture("A1", "/PHOTOS/A1/p0.jpg")); },
     {"A1", {"/photos/A1/p1.jpg"}}},
    {"DeletePicture of the last",
     [](AlbumDB& db) { EXPECT_TRUE(db.DeletePicture("A4", "/photos/A4/p1.jpg")); },
     {"A4", {"/photos/A4/p0.jpg"}}},
    {"DeletePicture of no such picture",
     [](AlbumDB& db) { EXPECT_FALSE(db.DeletePicture("A4", "/photos/A2/p0.jpg")); },
     {"A4", {"/photos/A4/p0.jpg", "/photos/A4/p1.jpg"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder. The database of the previous round is already closed,
    // as it went out of scope at the end of the loop body.
    fs::remove_all(folder);
    fs::create_directory(folder);
    auto db = Open();
    AddAlbums(*db, 0, 5);
    db->SelectAlbum("A2");
    // One read moves the cursor on, so that the state to be kept is more than a freshly selected
    // album's: the next entry due is p1.
    ASSERT_EQ(db->ReadNextPicture(), 264);
    ASSERT_STREQ(db->CurrentPicturePath(), "/photos/A2/p0.jpg");

    c.change(*db);

    EXPECT_STREQ(db->CurrentAlbumName(), "A2");
    EXPECT_EQ(db->PictureCount(), 3);
    EXPECT_STREQ(db->CurrentPicturePath(), "/photos/A2/p0.jpg");
    // The remaining two reads must give p1 and then p2. A cursor set back by the change would give
    // p0 again, and one moved to the other album would give its pictures.
    for (const char* next : {"/photos/A2/p1.jpg", "/photos/A2/p2.jpg"}) {
      EXPECT_EQ(db->ReadNextPicture(), 264);
      EXPECT_STREQ(db->CurrentPicturePath(), next);
    }
    // Checked by name first, in the open catalogue, and then once more after reopening, which
    // shows that the change also reached the file.
    EXPECT_EQ(db->Pictures(c.named.name.c_str()), c.named.pictures);
    db.reset();
    db = Open();
    // The digit in the name is the slot number, "A4" giving 4. This holds for names with one
    // digit, as long as no album has been dropped.
    EXPECT_EQ(Contents(*db)[std::size_t(c.named.name[1] - '0')], c.named);
  }
}

// A named change of the album that is current keeps the current album's
// count in step, so that the next change through the current album neither
// loses the named one's pictures nor counts them twice.
TEST_F(Catalogue, NamedChangesOfTheCurrentAlbumKeepItsCountInStep)
{
  struct Case {
    const char* what;
    std::function<void(AlbumDB&)> change;
    std::vector<std::string> pictures;  // A2's afterwards
  };
  // Each case follows a named change of A2 with one through the current album. In the first, A2
  // goes from 3 to 4 pictures by name; with the remembered count still at 3, the next append would
  // end at 4 in place of 5.
  const Case cases[] = {
    {"AppendPictures moving the block, then AppendPicture",
     [](AlbumDB& db) {
       db.AppendPictures("A2", {"/n1.jpg"});
       db.AppendPicture("/n2.jpg");
     },
     {"/photos/A2/p0.jpg", "/photos/A2/p1.jpg", "/photos/A2/p2.jpg", "/n1.jpg", "/n2.jpg"}},
    {"AppendPictures at the end, then AppendPicture",
     [](AlbumDB& db) {
       db.AppendPicture("/n0.jpg");  // A2 now lies at the end
       db.AppendPictures("a2", {"/n1.jpg"});
       db.AppendPicture("/n2.jpg");
     },
     {"/photos/A2/p0.jpg", "/photos/A2/p1.jpg", "/photos/A2/p2.jpg", "/n0.jpg", "/n1.jpg", "/n2.jpg"}},
    {"DeletePicture of the last, then AppendPicture",
     [](AlbumDB& db) {
       // The append makes /n0.jpg the last entry, so the deletion that follows is the kind that
       // only lowers the count.
       db.AppendPicture("/n0.jpg");
       db.DeletePicture("A2", "/n0.jpg");
       db.AppendPicture("/n1.jpg");
     },
     {"/photos/A2/p0.jpg", "/photos/A2/p1.jpg", "/photos/A2/p2.jpg", "/n1.jpg"}},
    {"DeletePicture of the first, then DeletePicture of the last",
     [](AlbumDB& db) {
       db.DeletePicture("A2", "/photos/A2/p0.jpg");
       db.DeletePicture("/photos/A2/p2.jpg");
     },
     {"/photos/A2/p1.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    auto db = Open();
    AddAlbums(*db, 0, 5);
    db->SelectAlbum("A2");
    c.change(*db);
    // The count in memory and the list read from the file are checked separately, since either
    // could be right while the other is out of step.
    EXPECT_EQ(db->PictureCount(), int(c.pictures.size()));
    EXPECT_EQ(db->Pictures("A2"), c.pictures);
    db.reset();
    db = Open();
    EXPECT_EQ(Pictures(*db, "A2"), c.pictures);
  }
}

// An unknown name is an ordinary result, not an error: reads give an empty list and changes return
// false. Overlong paths still throw, even when the album does not exist. "A1 " with its trailing
// space is a different name from "A1".
TEST_F(Catalogue, NamedOperationsOnNoSuchAlbumWriteNothing)
{
  auto db = Open();
  AddAlbums(*db, 0, 3);
  db->SelectAlbum("A1");
  const Bytes before = Db();
  EXPECT_EQ(db->Pictures("A3"), std::vector<std::string>{});
  EXPECT_EQ(db->Pictures("A1 "), std::vector<std::string>{});
  EXPECT_FALSE(db->AppendPictures("A3", {"/n.jpg"}));
  EXPECT_FALSE(db->DeletePicture("A3", "/photos/A1/p0.jpg"));
  // The paths are checked before the album is looked for.
  EXPECT_EQ(MessageOf([&] { db->AppendPictures("A3", {"/" + std::string(259, 'p')}); }), LoadStr(StrPathTooLong));
  // The first path would fit and the second would not. Since the whole list is checked before
  // writing, not even the first one gets in.
  EXPECT_EQ(MessageOf([&] {
              db->AppendPictures("A0", {"/n.jpg", "/" + std::string(259, 'p')});
            }),
            LoadStr(StrPathTooLong));
  // One comparison of the whole file covers all the calls above, and the current album must still
  // be the one selected before them.
  EXPECT_EQ(Db(), before);
  EXPECT_STREQ(db->CurrentAlbumName(), "A1");
}

// "SUMMER" finds "Summer", but a letter outside ASCII must match exactly. A selection that finds
// nothing leaves no current album: its name is empty and its count 0.
TEST_F(Catalogue, LookupIgnoresTheCaseOfAsciiLettersOnly)
{
  auto db = Open();
  db->AddAlbum("Summer Ä");
  db->AppendPicture("/x.jpg");
  // Makes another album current, so that the selection below has to look "Summer Ä" up and cannot
  // pass by leaving the current album as it is.
  db->AddAlbum("other");

  db->SelectAlbum("SUMMER Ä");
  EXPECT_STREQ(db->CurrentAlbumName(), "Summer Ä");
  EXPECT_EQ(db->PictureCount(), 1);

  db->SelectAlbum("summer ä");  // a UTF-8 letter is compared byte for byte
  EXPECT_STREQ(db->CurrentAlbumName(), "");
  EXPECT_EQ(db->PictureCount(), 0);

  // DropAlbum follows the same rule for names as SelectAlbum.
  db->DropAlbum("OTHER");
  EXPECT_EQ(Names(*db), std::vector<std::string>{"Summer Ä"});
}

TEST_F(Catalogue, RefusesFilesByMagicThenVersion)
{
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    int message;  // -1: accepted
  };
  // The case with both faults expects the damage message, which shows that the magic is checked
  // before the version. The NUL after the magic is part of it. Version 1 is refused while -1 is
  // accepted, and the bytes from 8 to 11 are not looked at.
  const Case cases[] = {
    {"bad magic", [](Bytes& b) { b[0] = 'A'; }, StrCatalogueDamaged},
    {"bad magic and version 1",
     [](Bytes& b) {
       b[6] = 'x';
       PutLe32(b, 12, 1);
     },
     StrCatalogueDamaged},
    {"no NUL after the magic", [](Bytes& b) { b[7] = ' '; }, StrCatalogueDamaged},
    {"version 1", [](Bytes& b) { PutLe32(b, 12, 1); }, StrWrongVersion},
    {"version -1", [](Bytes& b) { PutLe32(b, 12, -1); }, -1},
    {"bytes 8-11 set",
     [](Bytes& b) {
       b[8] = 0xAB;
       b[11] = 0xCD;
     },
     -1},
    {"file shorter than the header", [](Bytes& b) { b.resize(10); }, StrCatalogueDamaged},
  };
  {
    auto db = Open();
    db->AddAlbum("kept");
  }
  // One sound image serves all cases; each damages a copy of its own, so the faults do not add up.
  const Bytes sound = Db();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = sound;
    c.damage(bytes);
    WriteBytes(folder / "album.db", bytes);
    // Built directly and not through Open, because the object must outlive its failed
    // OpenCatalogue for the changes tried on it below.
    AlbumDB db(folder.string());
    const std::string message = MessageOf([&] { db.OpenCatalogue(); });
    if (c.message < 0) {
      EXPECT_EQ(message, "(no exception)");
      EXPECT_EQ(Names(db), std::vector<std::string>{"kept"});
    } else {
      EXPECT_EQ(message, LoadStr(c.message));
      // Changes after a failed open are refused instead of writing: with the
      // open's message, or for a damaged file with the way back to a backup.
      EXPECT_EQ(MessageOf([&] { db.AddAlbum("new"); }),
                LoadStr(c.message == StrCatalogueDamaged ? StrChangesRefusedDamaged : c.message));
      // Neither the refused opening nor the refused change may touch the file, so it must still
      // hold exactly the damaged bytes.
      EXPECT_EQ(ReadBytes(folder / "album.db"), bytes);
    }
  }
}

TEST_F(Catalogue, HeaderBytesNobodyReadsAreCarriedBack)
{
  {
    auto db = Open();
    db->AddAlbum("one");
  }
  Bytes bytes = Db();
  // Values that differ from one another and from zero, so that bytes lost or swapped on the way
  // back would show. The version -7 is negative and therefore still accepted.
  bytes[8] = 1, bytes[9] = 2, bytes[10] = 3, bytes[11] = 4;
  PutLe32(bytes, 12, -7);
  WriteBytes(folder / "album.db", bytes);

  auto db = Open();
  // One album and eight more make nine, one over the eight slots, so the header is carried into
  // the newly built file. The drop after it writes a count into the header again.
  AddAlbums(*db, 1, 8);  // crosses a growth too
  db->DropAlbum("A3");
  db.reset();
  const Bytes after = Db();
  EXPECT_EQ(Bytes(after.begin() + 8, after.begin() + 12), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Le32(after, 12), -7);
}

// Eight slots are full after A7, so A8 triggers the first growth, to 16, and A16 the second, to
// 24. The backup must then hold the file exactly as it stood before that growth.
TEST_F(Catalogue, GrowsByEightSlotsThroughTheBackup)
{
  auto db = Open();
  AddAlbums(*db, 0, 8);
  const std::vector<Album> eight = Contents(*db);
  const Bytes beforeFirstGrowth = Db();
  EXPECT_FALSE(fs::exists(folder / "album.bak"));

  AddAlbums(*db, 8, 1);
  Bytes bytes = Db();
  EXPECT_EQ(Bak(), beforeFirstGrowth);
  EXPECT_EQ(Le32(bytes, 16), 9);
  EXPECT_EQ(Le32(bytes, 20), 16);
  // The old blocks directly after the 4160-byte directory, in slot order.
  std::size_t expected = 24 + 4160;
  // Walks the blocks in slot order. Each slot must point to where the previous block ended: A0
  // with one picture takes 516 + 264 = 780 bytes, so A1 starts at 4184 + 780 = 4964.
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const std::size_t slot = 24 + 260 * std::size_t(i);
    EXPECT_EQ(TextAt(bytes, slot), "A" + std::to_string(i));
    EXPECT_EQ(Le32(bytes, slot + 256), int32_t(expected));
    EXPECT_EQ(TextAt(bytes, expected), "A" + std::to_string(i));
    expected += 516 + 264 * std::size_t(Le32(bytes, expected + 512));
  }
  // The last block ends where the file does, so the growth leaves no gap between blocks and no
  // tail.
  EXPECT_EQ(bytes.size(), expected);

  // Seven more fill slots 9 to 15 without growing; the copy taken next is what the second growth
  // has to leave as the backup.
  AddAlbums(*db, 9, 7);
  const Bytes beforeSecondGrowth = Db();
  AddAlbums(*db, 16, 1);
  EXPECT_EQ(Bak(), beforeSecondGrowth);
  bytes = Db();
  EXPECT_EQ(Le32(bytes, 16), 17);
  EXPECT_EQ(Le32(bytes, 20), 24);
  // The larger directory pushes the first block on to 24 + 24 * 260 = 6264.
  EXPECT_EQ(Le32(bytes, 24 + 256), 24 + 24 * 260);

  db.reset();
  db = Open();
  const std::vector<Album> all = Contents(*db);
  ASSERT_EQ(all.size(), 17u);
  // The first eight albums have been through both growths by now. A16 has two pictures, since 16 %
  // 3 + 1 is 2.
  EXPECT_TRUE(std::equal(eight.begin(), eight.end(), all.begin()));
  EXPECT_EQ(all[16], (Album{"A16", {"/photos/A16/p0.jpg", "/photos/A16/p1.jpg"}}));
}

// Dropping A2 and deleting from A4 leave bytes that belong to no album. The growth copies live
// blocks only, while each album stays in its slot, so "late" is still listed third.
TEST_F(Catalogue, GrowthDropsDeadSpaceAndKeepsSlotOrder)
{
  auto db = Open();
  AddAlbums(*db, 0, 8);
  db->DropAlbum("A2");
  db->AddAlbum("late");  // takes slot 2, block at the end
  db->SelectAlbum("A4");
  db->DeletePicture("/photos/A4/p0.jpg");
  const std::vector<Album> before = Contents(*db);

  db->AddAlbum("ninth");
  const Bytes bytes = Db();
  EXPECT_EQ(TextAt(bytes, 24 + 2 * 260), "late");
  std::size_t end = 24 + 16 * 260;
  // Adds up the live blocks by going from each slot to its offset and from there to its count. If
  // this sum after the 16-slot directory equals the file size, no dead byte was carried over.
  for (int i = 0; i < 9; ++i)
    end += 516 + 264 * std::size_t(Le32(bytes, std::size_t(Le32(bytes, 24 + 260 * std::size_t(i) + 256)) + 512));
  EXPECT_EQ(bytes.size(), end);

  std::vector<Album> after = Contents(*db);
  ASSERT_EQ(after.size(), 9u);
  // The new album is last and empty. With it taken off, the rest must equal the list from before
  // the growth, order included.
  EXPECT_EQ(after.back(), (Album{"ninth", {}}));
  after.pop_back();
  EXPECT_EQ(after, before);
}

TEST_F(Catalogue, DroppedSlotIsReusedAndItsBlockStaysDead)
{
  auto db = Open();
  AddAlbums(*db, 0, 5);
  const Bytes before = Db();
  const int32_t oldOffset = Le32(before, 24 + 2 * 260 + 256);

  db->DropAlbum("a2");
  Bytes bytes = Db();
  // A zero first byte in the name is what marks a slot as free. The rest of the slot and the file
  // size stay as they are.
  EXPECT_EQ(bytes[24 + 2 * 260], 0);
  EXPECT_EQ(Le32(bytes, 24 + 2 * 260 + 256), oldOffset);  // only byte 0 changes
  EXPECT_EQ(Le32(bytes, 16), 4);
  EXPECT_EQ(bytes.size(), before.size());

  // The new album goes to the first free slot, number 2, and not to the unused slot 5. Its block
  // is added at the end and, without pictures, is 516 bytes long.
  db->AddAlbum("new");
  bytes = Db();
  EXPECT_EQ(TextAt(bytes, 24 + 2 * 260), "new");
  EXPECT_EQ(Le32(bytes, 24 + 2 * 260 + 256), int32_t(before.size()));
  EXPECT_EQ(bytes.size(), before.size() + 516);
  EXPECT_EQ(TextAt(bytes, std::size_t(oldOffset)), "A2");  // dead space, untouched
  // The listing follows the slots, so the new album appears where A2 stood.
  EXPECT_EQ(Names(*db), (std::vector<std::string>{"A0", "A1", "new", "A3", "A4"}));
}

TEST_F(Catalogue, DropAlbumOfNoAlbumWritesNothingAndDroppingTheCurrentOneEmptiesItsName)
{
  auto db = Open();
  AddAlbums(*db, 0, 2);
  const Bytes before = Db();
  // Equal bytes alone would not show a rewrite with the same content, so the file's time of last
  // writing is compared as well.
  const auto writtenAt = fs::last_write_time(folder / "album.db");
  db->DropAlbum("nobody");
  EXPECT_EQ(Db(), before);
  EXPECT_EQ(fs::last_write_time(folder / "album.db"), writtenAt);

  // A current album that has been dropped must not stay current, or later changes would go to an
  // album that is no longer there.
  db->SelectAlbum("A1");
  db->DropAlbum("A1");
  EXPECT_STREQ(db->CurrentAlbumName(), "");
}

// The last picture simply stops being counted. Any other takes the album,
// shortened, to the end of the file: moving the later entries down in place
// is not one step, and a power cut half way would lose one of them.
TEST_F(Catalogue, DeletePictureNeverRewritesEntriesInPlace)
{
  auto db = Open();
  db->AddAlbum("first");
  for (const char* p : {"/p/1", "/p/2", "/p/3", "/p/4"})
    db->AppendPicture(p);
  db->AddAlbum("second");
  db->AppendPicture("/q/1");
  const Bytes before = Db();
  // Slot 0 belongs to "first", so this is the offset of its block, from which the counts and
  // entries below are reached.
  const std::size_t block = std::size_t(Le32(before, 24 + 256));

  // Adding "second" made that album current, so "first" has to be selected again.
  db->SelectAlbum("first");
  db->DeletePicture("/P/4");  // the last entry: only the header changes
  Bytes bytes = Db();
  EXPECT_EQ(Le32(bytes, block + 512), 3);
  // The expected file is the old one with a single number changed. Comparing it whole shows that
  // the removed entry's bytes are still there, just no longer counted.
  Bytes expected = before;
  PutLe32(expected, block + 512, 3);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(db->PictureCount(), 3);

  const Bytes beforeFirst = bytes;
  db->DeletePicture("/p/1");
  bytes = Db();
  // Two pictures are left, so the new block is 516 + 2 * 264 = 1044 bytes. The 264 bytes freed by
  // the previous deletion are too few for it, and it goes to the end of the file.
  ASSERT_EQ(bytes.size(), beforeFirst.size() + 516 + 2 * 264);
  EXPECT_EQ(Le32(bytes, 24 + 256), int32_t(beforeFirst.size()));
  // The old block stays as it was, dead space until the next growth.
  expected = beforeFirst;
  PutLe32(expected, 24 + 256, int32_t(beforeFirst.size()));
  // Compares only the length the file had before. Within it the slot's offset is the one permitted
  // change, and what follows is the new block, checked below.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
  const std::size_t moved = beforeFirst.size();
  EXPECT_EQ(TextAt(bytes, moved), "first");
  EXPECT_EQ(Le32(bytes, moved + 512), 2);
  EXPECT_EQ(TextAt(bytes, moved + 516), "/p/2");
  EXPECT_EQ(TextAt(bytes, moved + 516 + 264), "/p/3");
  EXPECT_EQ(db->PictureCount(), 2);
  EXPECT_EQ(Pictures(*db, "first"), (std::vector<std::string>{"/p/2", "/p/3"}));
  EXPECT_EQ(Pictures(*db, "second"), std::vector<std::string>{"/q/1"});

  const Bytes unchanged = Db();
  // Pictures left "second" selected. A path that no entry has must then leave the file of "first"
  // byte for byte as it was.
  db->SelectAlbum("first");
  db->DeletePicture("/p/none");
  EXPECT_EQ(Db(), unchanged);
}

TEST(AlbumNames, OneRuleFoldsAsciiLettersOnly)
{
  // "[" and "{" lie 32 apart just as "A" and "a" do, and so do "@" and "`". A rule that folds by
  // that distance without checking for a letter would wrongly match them. "café" equals "CAFé"
  // because the é is the same bytes in both, but É has other bytes.
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
    {"Trip", "tRIP", true}, {"trip", "trip ", false}, {"", "", true},
    {"相册", "相册", true}, {"café", "CAFé", true},   {"café", "CAFÉ", false},
    {"a[b", "A{B", false},  {"@", "`", false},        {"Z", "z", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(SameAlbumName(c.a, c.b), c.same);
    // The rule must not depend on which side a name stands on, so each pair is also compared the
    // other way round.
    EXPECT_EQ(SameAlbumName(c.b, c.a), c.same);
  }
}

// A deletion's shortened album goes into the first dead space that holds
// it, so deleting one picture after another from a large album neither
// grows the file without end nor ever writes over a live block.
TEST_F(Catalogue, DeletionsReuseDeadSpace)
{
  auto db = Open();
  db->AddAlbum("big");
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i)
    paths.push_back("/big/" + std::to_string(i));
  db->AppendPictures(paths);
  db->AddAlbum("after");
  db->AppendPicture("/after/1");
  const std::size_t start = Db().size();
  // The size of the album's first block: 516 + 40 * 264 = 11076 bytes.
  const std::size_t bigBlock = 516 + 40 * 264;

  db->SelectAlbum("big");
  // Deleting the first picture each time forces a new block at every step. The first one, with 39
  // entries, goes behind the file; the second, with 38, fits the dead block at the front; so they
  // alternate, and after 30 deletions the album is at the front again.
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(db->DeletePicture(paths[std::size_t(i)].c_str()));
    // At most one copy of the album beyond the file it started as.
    ASSERT_LE(Db().size(), start + bigBlock);
  }
  // The neighbour lies between the two places used in turn, so it would be the one to suffer if a
  // block were written too far.
  EXPECT_EQ(Pictures(*db, "big"), std::vector<std::string>(paths.begin() + 30, paths.end()));
  EXPECT_EQ(Pictures(*db, "after"), std::vector<std::string>{"/after/1"});
  // The album came back into the place it first had.
  EXPECT_EQ(Le32(Db(), 24 + 256), 24 + 8 * 260);
}

TEST_F(Catalogue, AppendingToAnOlderAlbumMovesItToTheEndOfTheFile)
{
  auto db = Open();
  db->AddAlbum("old");
  db->AppendPicture("/o/1");
  db->AppendPicture("/o/2");
  db->AddAlbum("young");
  db->AppendPicture("/y/1");

  db->SelectAlbum("old");
  // "young" lies directly behind "old", so a third entry written in place would run into it. The
  // block must move, and its end, 516 + 3 * 264 bytes on, is then the end of the file.
  db->AppendPicture("/o/3");
  EXPECT_EQ(db->PictureCount(), 3);
  const Bytes bytes = Db();
  EXPECT_EQ(std::size_t(Le32(bytes, 24 + 256)) + 516 + 3 * 264, bytes.size());

  // After a deletion the block no longer ends where its last entry does.
  db->SelectAlbum("young");
  db->AppendPicture("/y/2");
  db->DeletePicture("/y/1");
  db->AppendPicture("/y/3");

  // Both albums have been moved by now, so they are read back through the slots of a freshly
  // opened file.
  db.reset();
  db = Open();
  EXPECT_EQ(Contents(*db), (std::vector<Album>{{"old", {"/o/1", "/o/2", "/o/3"}}, {"young", {"/y/2", "/y/3"}}}));
}

// The limits are the field sizes less one byte for the NUL: 255 bytes of name in a slot's 256, and
// 259 bytes of path in an entry's 260, here a slash and 258 letters. One byte more is refused, not
// cut off.
TEST_F(Catalogue, OverlongNamesAndPathsAreRefusedWithoutWriting)
{
  auto db = Open();
  db->AddAlbum(std::string(255, 'n').c_str());
  db->AppendPicture(("/" + std::string(258, 'p')).c_str());
  const Bytes before = Db();

  EXPECT_EQ(MessageOf([&] { db->AddAlbum(std::string(256, 'n').c_str()); }), LoadStr(StrNameTooLong));
  EXPECT_EQ(MessageOf([&] { db->AppendPicture(("/" + std::string(259, 'p')).c_str()); }), LoadStr(StrPathTooLong));
  EXPECT_EQ(Db(), before);
  // The longest texts must also read back whole, which they would not if their closing NUL had
  // been lost.
  EXPECT_EQ(Contents(*db), (std::vector<Album>{{std::string(255, 'n'), {"/" + std::string(258, 'p')}}}));
}

TEST_F(Catalogue, ASecondCopyOfTheProgramCannotOpenTheCatalogue)
{
  // The first object keeps the catalogue until its destruction. The second is refused although
  // both are in one process.
  auto first = Open();
  AlbumDB second(folder.string());
  const std::string message = MessageOf([&] { second.OpenCatalogue(); });
  EXPECT_TRUE(StartsWith(message, LoadStr(StrOpenFailed))) << message;
  EXPECT_GT(message.size(), LoadStr(StrOpenFailed).size());  // the system's text follows

  first.reset();
  // The refusal lasts only as long as the other holder. The third object is local to the lambda,
  // so it is gone again when the message is compared.
  EXPECT_EQ(MessageOf([&] {
              AlbumDB third(folder.string());
              third.OpenCatalogue();
            }),
            "(no exception)");
}

TEST_F(Catalogue, DamagedHeadersAreRefusedBeforeAnythingIsAllocated)
{
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Capacity 0 and -8 are tried with no albums as well, since a check of the count against the
  // capacity could let those through. 0x7FFFFFF8 slots of 260 bytes do not fit into 32-bit
  // arithmetic, and the file is far too short for them. The shortened file has room for seven of
  // its eight slots.
  const Case cases[] = {
    {"capacity 0", [](Bytes& b) { PutLe32(b, 20, 0); }},
    {"capacity 0 and no albums",
     [](Bytes& b) {
       PutLe32(b, 16, 0);
       PutLe32(b, 20, 0);
     }},
    {"negative capacity", [](Bytes& b) { PutLe32(b, 20, -8); }},
    {"negative capacity and no albums",
     [](Bytes& b) {
       PutLe32(b, 16, 0);
       PutLe32(b, 20, -8);
     }},
    {"absurd capacity", [](Bytes& b) { PutLe32(b, 20, 0x7FFFFFF8); }},
    {"file shorter than its directory", [](Bytes& b) { b.resize(24 + 260 * 7); }},
    {"negative album count", [](Bytes& b) { PutLe32(b, 16, -1); }},
    {"album count above capacity", [](Bytes& b) { PutLe32(b, 16, 9); }},
  };
  {
    auto db = Open();
    AddAlbums(*db, 0, 2);
  }
  const Bytes sound = Db();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = sound;
    c.damage(bytes);
    WriteBytes(folder / "album.db", bytes);
    AlbumDB db(folder.string());
    EXPECT_EQ(MessageOf([&] { db.OpenCatalogue(); }), LoadStr(StrCatalogueDamaged));
    // After a refusal the object must list nothing, so no half-read directory may be left in it.
    EXPECT_TRUE(Names(db).empty());
  }
}

// A slot or block the file cannot back fails the check on opening: the
// catalogue is refused whole and never written.
TEST_F(Catalogue, ADamagedAlbumBlockIsRefusedOnOpening)
{
  struct Case {
    const char* what;
    std::function<void(Bytes&, std::size_t slot, std::size_t block)> damage;
    CatalogueFault fault;
  };
  // The block's 516-byte head must lie within the file: an offset 100 bytes before the end is
  // refused, though the offset itself is inside. The count must not be negative, and 1000000
  // entries would need 264 million bytes behind the head.
  const Case cases[] = {
    {"offset past the end", [](Bytes& b, std::size_t slot, std::size_t) { PutLe32(b, slot + 256, 1 << 30); },
     CatalogueFault::BlockOutside},
    {"negative offset", [](Bytes& b, std::size_t slot, std::size_t) { PutLe32(b, slot + 256, -516); },
     CatalogueFault::BlockOutside},
    {"header cut by the end",
     [](Bytes& b, std::size_t slot, std::size_t) { PutLe32(b, slot + 256, int32_t(b.size() - 100)); },
     CatalogueFault::BlockOutside},
    {"negative entry count", [](Bytes& b, std::size_t, std::size_t block) { PutLe32(b, block + 512, -3); },
     CatalogueFault::EntryCountOutside},
    {"entries past the end", [](Bytes& b, std::size_t, std::size_t block) { PutLe32(b, block + 512, 1000000); },
     CatalogueFault::EntryCountOutside},
  };
  {
    auto db = Open();
    AddAlbums(*db, 0, 8);
  }
  const Bytes sound = Db();
  const std::size_t slot = 24 + 260 * 3;  // A3
  // Taken from the sound file, since some of the cases overwrite the offset stored in the slot.
  const auto block = std::size_t(Le32(sound, slot + 256));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = sound;
    c.damage(bytes, slot, block);
    WriteBytes(folder / "album.db", bytes);
    AlbumDB db(folder.string());
    // Caught by its own type, because the test needs Fault() as well as the message, and MessageOf
    // returns only the message.
    try {
      db.OpenCatalogue();
      ADD_FAILURE() << "opened";
    } catch (const CatalogueDamaged& damaged) {
      EXPECT_EQ(damaged.Fault(), c.fault);
      EXPECT_EQ(std::string(damaged.what()), LoadStr(StrCatalogueDamaged));
    }
    // A refused catalogue counts as not open. Adding and dropping both fail with the message for
    // changes on a damaged file, even for A4, whose block is sound.
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(MessageOf([&] { db.AddAlbum("ninth"); }), LoadStr(StrChangesRefusedDamaged));
    EXPECT_EQ(MessageOf([&] { db.DropAlbum("A4"); }), LoadStr(StrChangesRefusedDamaged));
    EXPECT_EQ(Db(), bytes);
  }
}

// Damage that comes while the catalogue is open (another program writing
// into the file) spoils that album alone.
TEST_F(Catalogue, ABlockDamagedWhileOpenSpoilsThatAlbumAlone)
{
  struct Case {
    const char* what;
    std::function<void(Bytes&, std::size_t block)> damage;
  };
  const Case cases[] = {
    {"negative entry count", [](Bytes& b, std::size_t block) { PutLe32(b, block + 512, -3); }},
    {"entries past the end", [](Bytes& b, std::size_t block) { PutLe32(b, block + 512, 1000000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    {
      auto db = Open();
      AddAlbums(*db, 0, 8);
    }
    // The catalogue is opened while the file is still sound, so the check on opening passes and
    // the damage is met only when A3 is read.
    auto db = Open();
    Bytes bytes = Db();
    c.damage(bytes, std::size_t(Le32(bytes, 24 + 260 * 3 + 256)));  // A3's block
    {
      // Written in place, as another program would: the catalogue's handle sees it.
      std::fstream out(folder / "album.db", std::ios::binary | std::ios::in | std::ios::out);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A failed selection must not leave the album half selected: the name is empty and the count
    // 0, so the bad count is not kept for later calls.
    EXPECT_EQ(MessageOf([&] { db->SelectAlbum("A3"); }), LoadStr(StrCatalogueDamaged));
    EXPECT_STREQ(db->CurrentAlbumName(), "");
    EXPECT_EQ(db->PictureCount(), 0);
    EXPECT_EQ(Pictures(*db, "A4"), (std::vector<std::string>{"/photos/A4/p0.jpg", "/photos/A4/p1.jpg"}));
    // The read by name checks the block on its own and does not depend on the selection having
    // failed before it.
    EXPECT_EQ(MessageOf([&] { db->Pictures("A3"); }), LoadStr(StrCatalogueDamaged));
    EXPECT_EQ(db->Pictures("A4"), (std::vector<std::string>{"/photos/A4/p0.jpg", "/photos/A4/p1.jpg"}));

    // A growth carries every sound album over; the damaged one keeps its name.
    db->AddAlbum("ninth");
    // Reopening runs the full check again. That it passes shows the growth wrote a sound, empty
    // block for A3 in place of the damaged one.
    db.reset();
    db = Open();
    const std::vector<Album> albums = Contents(*db);
    ASSERT_EQ(albums.size(), 9u);
    EXPECT_EQ(albums[3], (Album{"A3", {}}));
    EXPECT_EQ(albums[7], (Album{"A7", {"/photos/A7/p0.jpg", "/photos/A7/p1.jpg"}}));
  }
}

// A read begun on the UI thread and finished elsewhere: it returns the
// album as it was named at the start, or refuses once anything was written,
// since the block it names may then have been reused for another album.
TEST_F(Catalogue, AReadInTwoStepsGivesTheAlbumOrSaysTheCatalogueChanged)
{
  const std::vector<std::string> a2{"/photos/A2/p0.jpg", "/photos/A2/p1.jpg", "/photos/A2/p2.jpg"};
  struct Case {
    const char* what;
    // Takes the pointer by reference, so that a case can also close the catalogue between the two
    // steps.
    std::function<void(std::unique_ptr<AlbumDB>&)> between;
    bool changed;
  };
  // Selecting another album writes nothing and so does not disturb the read. Any write does, even
  // the addition of an unrelated album, since the read cannot tell which block the write went to.
  const Case cases[] = {
    {"nothing written", [](std::unique_ptr<AlbumDB>&) {}, false},
    {"another album made current", [](std::unique_ptr<AlbumDB>& db) { db->SelectAlbum("A0"); }, false},
    {"the catalogue closed meanwhile", [](std::unique_ptr<AlbumDB>& db) { db.reset(); }, false},
    {"a picture of the album deleted",
     [](std::unique_ptr<AlbumDB>& db) { ASSERT_TRUE(db->DeletePicture("A2", "/photos/A2/p0.jpg")); }, true},
    {"a picture appended to it", [](std::unique_ptr<AlbumDB>& db) { db->AppendPictures("A2", {"/x.jpg"}); }, true},
    {"another album added", [](std::unique_ptr<AlbumDB>& db) { db->AddAlbum("new"); }, true},
    {"the album dropped", [](std::unique_ptr<AlbumDB>& db) { db->DropAlbum("A2"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder / "album.db");
    fs::remove(folder / "album.bak");
    auto db = Open();
    AddAlbums(*db, 0, 4);
    db->SelectAlbum("A1");
    // A1 is current here, so the read has to find A2 by its name. The value returned carries all
    // that the second step needs.
    const AlbumPictureRead read = db->BeginPictureRead("A2");
    c.between(db);
    if (c.changed) {
      EXPECT_THROW(AlbumDB::ReadPictures(read), CatalogueChanged);
    } else {
      // Static and given only the value from the first step, so it also works in the case where
      // the AlbumDB is already gone.
      EXPECT_EQ(AlbumDB::ReadPictures(read), a2);
    }
    // The pointer is null in the case that closed the catalogue. Where nothing was written, an
    // ordinary read must give the same list.
    if (db && !c.changed) {
      EXPECT_EQ(db->Pictures("A2"), a2);
    }
  }
  auto db = Open();
  // An unknown album is no error here either: the first step accepts it and the second gives an
  // empty list.
  EXPECT_EQ(AlbumDB::ReadPictures(db->BeginPictureRead("no such album")), std::vector<std::string>{});
}

TEST_F(Catalogue, TooLittleFreeSpaceLeavesTheCatalogueAsItWas)
{
  auto db = Open();
  AddAlbums(*db, 0, 8);
  const Bytes before = Db();
  // The growth asks for free space of twice the present file size. One byte less must stop it
  // before it has made anything, even the backup.
  files::Faults().freeSpace = 2 * before.size() - 1;
  EXPECT_EQ(MessageOf([&] { db->AddAlbum("ninth"); }), LoadStr(StrDiskFull));
  EXPECT_EQ(Db(), before);
  EXPECT_FALSE(fs::exists(folder / "album.bak"));

  // Exactly the required amount is enough, and the same object can repeat the addition it was
  // refused before.
  files::Faults().freeSpace = 2 * before.size();
  db->AddAlbum("ninth");
  EXPECT_EQ(Names(*db).size(), 9u);
}

// One change of the whole list: a reorder, a removal of several pictures,
// the undoing of additions. The records of entries kept travel with them.
TEST_F(Catalogue, SetPicturesLeavesExactlyTheGivenListWithOneBlockWrite)
{
  // "/a/2" stands here twice, so that the cases also show what becomes of two entries with the
  // same path.
  const std::vector<std::string> start = {"/a/1", "/a/2", "/a/3", "/a/2", "/a/4"};
  struct Case {
    const char* what;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
    {"reversed", {"/a/4", "/a/2", "/a/3", "/a/2", "/a/1"}},
    {"one moved to the front", {"/a/3", "/a/1", "/a/2", "/a/2", "/a/4"}},
    {"several removed", {"/a/2", "/a/4"}},
    {"every one removed", {}},
    {"some put back", {"/b/0", "/a/1", "/a/2", "/b/5", "/a/3", "/a/2", "/a/4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    auto db = Open();
    db->AddAlbum("before");
    db->AppendPicture("/x/1");
    db->AddAlbum("it");
    db->AppendPictures(start);
    db->AddAlbum("after");
    db->AppendPicture("/y/1");

    // A record's bytes after its path's NUL are carried with the entry.
    Bytes bytes = Db();
    // "it" is in slot 1, behind the 260 bytes of slot 0. Entry k then gets the mark 0xA0 + k at
    // its byte 200, beyond the short path, so that each record can be recognised after the change.
    const std::size_t block = std::size_t(Le32(bytes, 24 + 260 + 256));
    for (std::size_t k = 0; k < start.size(); ++k)
      bytes[block + 516 + 264 * k + 200] = std::uint8_t(0xA0 + k);
    // The catalogue is closed while its file is replaced, so that the object opened next works
    // from the marked bytes.
    db.reset();
    WriteBytes(folder / "album.db", bytes);
    db = Open();

    files::Recorder() = {.on = true};
    EXPECT_TRUE(db->SetPictures("it", c.paths));
    // The events are taken out before the recorder is reset, as the reset would discard them.
    const auto events = std::move(files::Recorder().events);
    files::Recorder() = {};
    const auto count = [&](files::FileEvent::Kind kind) {
      return std::count_if(events.begin(), events.end(), [&](const files::FileEvent& e) { return e.kind == kind; });
    };
    // The whole change takes two writes and two syncs, however many pictures it moves, adds or
    // removes.
    EXPECT_EQ(count(files::FileEvent::Kind::Write), 2);
    EXPECT_EQ(count(files::FileEvent::Kind::Sync), 2);

    db.reset();
    db = Open();
    EXPECT_EQ(Contents(*db), (std::vector<Album>{{"before", {"/x/1"}}, {"it", c.paths}, {"after", {"/y/1"}}}));
    const Bytes after = Db();
    const std::size_t moved = std::size_t(Le32(after, 24 + 260 + 256));
    // Holds, for each of the old records, the path it has been found under so far, so that a
    // record used a second time is noticed.
    std::vector<std::string> used(start.size() + 1);
    for (std::size_t k = 0; k < c.paths.size(); ++k) {
      const std::uint8_t mark = after[moved + 516 + 264 * k + 200];
      // A path the album did not have before gets a new record, whose bytes after the path must be
      // zero and not left over from an old block.
      const auto stored = std::find(start.begin(), start.end(), c.paths[k]);
      if (stored == start.end()) {
        EXPECT_EQ(mark, 0) << c.paths[k];
        continue;
      }
      // These bounds have to hold before the mark is used as an index. With five old records, the
      // marks run from 0xA0 to 0xA4.
      ASSERT_GE(mark, 0xA0) << c.paths[k];
      ASSERT_LT(mark, 0xA0 + start.size()) << c.paths[k];
      // For "/a/2" either 0xA1 or 0xA3 is right, since both belonged to that path, but each of
      // them may turn up only once.
      EXPECT_EQ(start[mark - 0xA0], c.paths[k]) << "a record went to another picture";
      EXPECT_TRUE(used[mark - 0xA0].empty()) << "a record serves two entries";
      used[mark - 0xA0] = c.paths[k];
    }
  }
}

TEST_F(Catalogue, SetPicturesWritesNothingWhenNothingChangesOrNothingCan)
{
  auto db = Open();
  AddAlbums(*db, 0, 3);
  const Bytes before = Db();
  // Setting the list the album already has counts as success and is settled without a write. An
  // unknown album returns false, and a path that is too long throws.
  EXPECT_TRUE(db->SetPictures("A2", {"/photos/A2/p0.jpg", "/photos/A2/p1.jpg", "/photos/A2/p2.jpg"}));
  EXPECT_FALSE(db->SetPictures("A3", {"/n.jpg"}));
  EXPECT_EQ(MessageOf([&] {
              db->SetPictures("A2", {"/photos/A2/p0.jpg", "/" + std::string(259, 'p')});
            }),
            LoadStr(StrPathTooLong));
  EXPECT_EQ(Db(), before);
}

// Many reorders of a large album reuse the blocks they leave dead.
TEST_F(Catalogue, RepeatedReordersKeepTheFileWithinTwiceItsLiveSize)
{
  auto db = Open();
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i)
    paths.push_back("/r/" + std::to_string(i));
  db->AddAlbum("big");
  db->AppendPictures(paths);
  db->AddAlbum("small");
  db->AppendPicture("/s/1");
  // The size without dead space: 2104 for the header and eight slots, two block heads, and 201
  // entries, which makes 56200 bytes.
  const std::size_t live = 24 + 260 * 8 + 516 * 2 + 264 * 201;
  for (int round = 0; round < 20; ++round) {
    // Moving the first seven paths to the end gives a new order each round, so every call has to
    // write a full block.
    std::rotate(paths.begin(), paths.begin() + 7, paths.end());
    ASSERT_TRUE(db->SetPictures("big", paths));
    EXPECT_LE(Db().size(), 2 * live) << "round " << round;
  }
  EXPECT_EQ(Pictures(*db, "big"), paths);
}

TEST_F(Catalogue, RenameAlbumTakesTheNewAlbumsRules)
{
  struct Case {
    const char* what;
    std::string from, to;
    int message;  // -1: none
    bool found;
    std::vector<std::string> names;
  };
  // A name may be taken over by its own album in other letters, but "a2" is refused for A1 because
  // A2 has it by the rule of SameAlbumName. An unknown album is reported by false, without an
  // exception.
  const Case cases[] = {
    {"a new name", "A1", "新的名字", -1, true, {"A0", "新的名字", "A2"}},
    {"the same name in other letters", "A1", "a1", -1, true, {"A0", "a1", "A2"}},
    {"by its name in other letters", "a2", "Last", -1, true, {"A0", "A1", "Last"}},
    {"the same name", "A1", "A1", -1, true, {"A0", "A1", "A2"}},
    {"another album's name", "A1", "a2", StrNameInUse, true, {"A0", "A1", "A2"}},
    {"too long", "A1", std::string(256, 'n'), StrNameTooLong, true, {"A0", "A1", "A2"}},
    {"the longest name", "A1", std::string(255, 'n'), -1, true, {"A0", std::string(255, 'n'), "A2"}},
    {"no such album", "A3", "new", -1, false, {"A0", "A1", "A2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    auto db = Open();
    AddAlbums(*db, 0, 3);
    const std::vector<std::string> pictures = Pictures(*db, "A1");
    db->SelectAlbum("A1");
    // Stays false when RenameAlbum throws, which is why the check below expects true only for
    // cases without a message.
    bool found = false;
    EXPECT_EQ(MessageOf([&] { found = db->RenameAlbum(c.from.c_str(), c.to.c_str()); }),
              c.message < 0 ? "(no exception)" : LoadStr(c.message));
    EXPECT_EQ(found, c.message < 0 && c.found);
    db.reset();
    db = Open();
    EXPECT_EQ(Names(*db), c.names);
    // A1 is in slot 1 and keeps it under any name, so names[1] is that album in each case and its
    // pictures must not have changed.
    EXPECT_EQ(Pictures(*db, c.names[1]), pictures);
    // The block's own title follows the slot's.
    const Bytes bytes = Db();
    // The name is stored twice, in the slot and at the head of the block. The block is found
    // through the slot's offset, so this holds whether or not the rename moved it.
    for (int slot = 0; slot < 3; ++slot)
      EXPECT_EQ(TextAt(bytes, std::size_t(Le32(bytes, 24 + 260 * slot + 256))), c.names[std::size_t(slot)]);
  }
}

TEST_F(Catalogue, RenamingTheCurrentAlbumKeepsItCurrent)
{
  auto db = Open();
  AddAlbums(*db, 0, 3);
  db->SelectAlbum("A1");
  EXPECT_TRUE(db->RenameAlbum("A1", "renamed"));
  EXPECT_STREQ(db->CurrentAlbumName(), "renamed");
  // Appends through the current album after the rename. The object must still know which block
  // that is, or the picture would be lost or go elsewhere.
  db->AppendPicture("/new.jpg");
  EXPECT_EQ(Pictures(*db, "renamed"), (std::vector<std::string>{"/photos/A1/p0.jpg", "/photos/A1/p1.jpg", "/new.jpg"}));
}

TEST_F(Catalogue, ADroppedAlbumComesBackWholeUnderItsName)
{
  auto db = Open();
  AddAlbums(*db, 0, 4);
  const std::vector<std::string> pictures = Pictures(*db, "A2");
  db->DropAlbum("A2");
  // The album comes back with its pictures in one call. It takes the slot the drop left free, so
  // it is listed between A1 and A3 again, and it becomes the current album.
  db->AddAlbum("A2", pictures);
  EXPECT_STREQ(db->CurrentAlbumName(), "A2");
  EXPECT_EQ(db->PictureCount(), 3);
  // The count of the restored album has to be right for this append to add a fourth picture behind
  // the three.
  db->AppendPicture("/more.jpg");
  db.reset();
  db = Open();
  std::vector<std::string> more = pictures;
  more.push_back("/more.jpg");
  EXPECT_EQ(Contents(*db), (std::vector<Album>{{"A0", {"/photos/A0/p0.jpg"}},
                                               {"A1", {"/photos/A1/p0.jpg", "/photos/A1/p1.jpg"}},
                                               {"A2", more},
                                               {"A3", {"/photos/A3/p0.jpg"}}}));
  // The paths are checked first, so the failed call does not even leave an empty album A9: four
  // names remain.
  EXPECT_EQ(MessageOf([&] { db->AddAlbum("A9", {"/" + std::string(259, 'p')}); }), LoadStr(StrPathTooLong));
  EXPECT_EQ(Names(*db).size(), 4u);
}

// Adds a sweep over all the points at which a change's writes can fail. Its tests give it the
// preparation, the change and the rule by which an earlier album counts as kept.
class CatalogueFaults : public Catalogue {
protected:
  // Runs `change` with its n-th write failing, for n = 0, 1, ... until it
  // goes through. After each failure the object still takes changes, and
  // the file reopens with every album that was complete before.
  void Sweep(const std::function<void(AlbumDB&)>& prepare, const std::function<void(AlbumDB&)>& change,
             const std::function<bool(const Album& before, const std::vector<Album>& after)>& intact)
  {
    // The loop has no condition of its own. It ends when the change goes through, or at 200 by the
    // assertion at the end, so a change that keeps failing cannot run for ever.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(testing::Message() << "write " << n << " fails");
      fs::remove_all(folder);
      fs::create_directory(folder);
      auto db = Open();
      prepare(*db);
      const std::vector<Album> before = Contents(*db);

      // Set only after the preparation, so that n counts the writes of the change alone: n = 0
      // fails its first write, n = 1 its second.
      files::Faults().writesBeforeFailure = n;
      const std::string message = MessageOf([&] { change(*db); });
      // Cleared at once, since the checks below write to and reopen the catalogue and must not
      // meet the injected failure.
      files::Faults() = {};
      if (message == "(no exception)") {
        // The sweep ends where the change needs no more writes than were
        // allowed: it must have failed before that, and gone through now.
        EXPECT_GT(n, 0) << "the change writes nothing";
        // The object's own view is taken first and then compared with the reopened file, which
        // shows whether the two agree after the change.
        const std::vector<Album> changed = Contents(*db);
        db.reset();
        db = Open();
        EXPECT_NE(changed, before) << "the change did nothing";
        EXPECT_EQ(Contents(*db), changed) << "the change did not reach the file";
        break;
      }
      EXPECT_TRUE(StartsWith(message, LoadStr(StrWriteFailed))) << message;
      // The message must also carry the system's text for a full disk, so that the user learns the
      // cause and not just that writing failed.
      EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;

      // Uses the same object that has just failed. Its idea of counts and offsets must still match
      // the file, or this addition would damage another album.
      db->AddAlbum("afterwards");
      db.reset();
      db = Open();
      const std::vector<Album> after = Contents(*db);
      for (const Album& album : before)
        EXPECT_TRUE(intact(album, after)) << "lost or damaged: " << album;
      // back() on an empty vector is undefined, so the sweep stops here if nothing was read.
      ASSERT_FALSE(after.empty());
      EXPECT_EQ(after.back(), (Album{"afterwards", {}}));
      ASSERT_LT(n, 200) << "the change never went through";
    }
  }

  // Looks for an equal album, name and pictures, at any position. An album that lost a single
  // picture therefore counts as lost.
  static bool Unchanged(const Album& album, const std::vector<Album>& after)
  {
    return std::find(after.begin(), after.end(), album) != after.end();
  }
};

TEST_F(CatalogueFaults, FailedWritesInEachChangeLoseNoCompleteAlbum)
{
  // Eight albums fill the directory, so one more has to grow it; seven leave one slot free. After
  // seven, A6 is current and lies at the end of the file, while A2 has other blocks behind it.
  const auto eight = [](AlbumDB& db) { AddAlbums(db, 0, 8); };
  const auto seven = [](AlbumDB& db) { AddAlbums(db, 0, 7); };
  struct Case {
    const char* what;
    std::function<void(AlbumDB&)> prepare, change;
  };
  const Case cases[] = {
    {"AddAlbum", seven, [](AlbumDB& db) { db.AddAlbum("new"); }},
    {"AddAlbum with growth", eight, [](AlbumDB& db) { db.AddAlbum("new"); }},
    {"AppendPicture", seven, [](AlbumDB& db) { db.AppendPicture("/new.jpg"); }},
    {"AppendPicture moving the block", seven,
     [](AlbumDB& db) {
       db.SelectAlbum("A2");
       db.AppendPicture("/new.jpg");
     }},
    {"DropAlbum", seven, [](AlbumDB& db) { db.DropAlbum("A5"); }},
    {"AppendPictures", seven,
     [](AlbumDB& db) {
       db.AppendPictures({"/new1.jpg", "/new2.jpg"});
     }},
    {"AppendPictures moving the block", seven,
     [](AlbumDB& db) {
       db.SelectAlbum("A2");
       db.AppendPictures({"/new1.jpg", "/new2.jpg"});
     }},
    {"DeletePicture of the last", seven,
     [](AlbumDB& db) {
       db.SelectAlbum("A2");
       db.DeletePicture("/photos/A2/p2.jpg");
     }},
    {"DeletePicture of the first", seven,
     [](AlbumDB& db) {
       db.SelectAlbum("A2");
       db.DeletePicture("/photos/A2/p0.jpg");
     }},
    {"RenameAlbum", seven, [](AlbumDB& db) { db.RenameAlbum("A2", "renamed"); }},
    {"SetPictures", seven,
     [](AlbumDB& db) {
       db.SetPictures("A2", {"/photos/A2/p2.jpg", "/photos/A2/p0.jpg"});
     }},
    {"AddAlbum with pictures", seven,
     [](AlbumDB& db) {
       db.AddAlbum("new", {"/n1.jpg", "/n2.jpg"});
     }},
    {"AddAlbum with pictures and growth", eight, [](AlbumDB& db) { db.AddAlbum("new", {"/n1.jpg"}); }},
  };
  for (const Case& c : cases) {
    // The sweep's own trace adds the number of the failing write, so a failure names both the
    // change and the point where it was cut.
    SCOPED_TRACE(c.what);
    Sweep(c.prepare, c.change, Unchanged);
  }
}

TEST_F(CatalogueFaults, AFailedGrowthLeavesTheWholeOldCatalogue)
{
  struct Case {
    const char* what;
    std::function<void()> inject;
    int message;
  };
  // Each case stops the growth at another step: making the new file, opening, linking, renaming,
  // or the check of free space. The errors differ so that the message can be tied to the step.
  const Case cases[] = {
    {"the new file cannot be made", [] { files::Faults().createError = EACCES; }, StrCreateFailed},
    {"the backup cannot be opened", [] { files::Faults().openError = EMFILE; }, StrOpenFailed},
    {"the backup cannot be linked", [] { files::Faults().linkError = EACCES; }, StrModifyFailed},
    {"the new file cannot be put in place", [] { files::Faults().renameError = EIO; }, StrModifyFailed},
    {"the disk is full", [] { files::Faults().freeSpace = 0; }, StrDiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    auto db = Open();
    AddAlbums(*db, 0, 8);
    const Bytes before = Db();
    const std::vector<Album> albums = Contents(*db);

    // Injected after the eight albums and the copy of their bytes are in place, so that it meets
    // the growth alone.
    c.inject();
    const std::string message = MessageOf([&] { db->AddAlbum("ninth"); });
    files::Faults() = {};
    EXPECT_TRUE(StartsWith(message, LoadStr(c.message))) << message;
    EXPECT_EQ(Db(), before);
    EXPECT_TRUE(Leftovers().empty());
    // Whether a backup exists depends on how far the growth came. If one is there, it must be the
    // complete old file.
    if (fs::exists(folder / "album.bak")) {
      EXPECT_EQ(Bak(), before);
    }

    // With the fault gone the same object must manage the growth, and the backup must then be
    // there in any case.
    db->AddAlbum("ninth");
    EXPECT_EQ(Bak(), before);
    db.reset();
    db = Open();
    std::vector<Album> after = Contents(*db);
    ASSERT_EQ(after.size(), 9u);
    EXPECT_EQ(after.back(), (Album{"ninth", {}}));
    after.pop_back();
    EXPECT_EQ(after, albums);
  }
}

// A link refused with EPERM is taken as "links are not possible here", and the growth goes on with
// a copied backup. The test before this one has a link refused with EACCES, and there the growth
// fails.
TEST_F(CatalogueFaults, ABackupWithoutLinksIsACopy)
{
  auto db = Open();
  AddAlbums(*db, 0, 8);
  const Bytes before = Db();
  files::Faults().linkError = EPERM;  // as on file systems without hard links
  db->AddAlbum("ninth");
  EXPECT_EQ(Bak(), before);
  EXPECT_EQ(Names(*db).size(), 9u);
}

TEST_F(CatalogueFaults, AFailedFirstCreateLeavesNoHalfCatalogue)
{
  {
    AlbumDB db(folder.string());
    // The first write succeeds and the second fails, so the failure comes when part of the new
    // catalogue is already written.
    files::Faults().writesBeforeFailure = 1;
    EXPECT_TRUE(StartsWith(MessageOf([&] { db.OpenCatalogue(); }), LoadStr(StrWriteFailed)));
  }
  // A catalogue cut short under its real name would be refused as damaged at the next start. With
  // nothing there, the next opening makes a new one.
  EXPECT_FALSE(fs::exists(folder / "album.db"));
  EXPECT_TRUE(Leftovers().empty());
  auto db = Open();
  EXPECT_EQ(Db().size(), 2104u);
}

// Only a name that is not there makes a new catalogue. A link to a drive not
// mounted yet, a folder that is a file, or a look-up the system refuses is
// reported with the open-failed message and the system's text, and nothing
// is written.
TEST_F(Catalogue, OnlyAMissingCatalogueIsCreated)
{
  struct Case {
    const char* what;
    std::function<std::string(const fs::path& folder)> prepare;  // returns the folder to open
    int error;
  };
  // The dangling link gives ENOENT, the same error as a name that is not there, so the error
  // number alone does not tell the two apart. The last two cases set the look-up's error through
  // the faults and leave the folder empty.
  const Case cases[] = {
    {"album.db links to a drive not mounted",
     [](const fs::path& folder) {
       fs::create_symlink("/nonexistent-drive/album.db", folder / "album.db");
       return folder.string();
     },
     ENOENT},
    {"the folder is a file",
     [](const fs::path& folder) {
       std::ofstream(folder / "file") << "x";
       return (folder / "file").string();
     },
     ENOTDIR},
    {"the look-up is refused",
     [](const fs::path& folder) {
       files::Faults().lookupError = EACCES;
       return folder.string();
     },
     EACCES},
    {"the disk fails the look-up",
     [](const fs::path& folder) {
       files::Faults().lookupError = EIO;
       return folder.string();
     },
     EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    // The preparation runs before the object is built, since it supplies the folder to open, and
    // in two cases it also sets the fault that the opening is to meet.
    AlbumDB db(c.prepare(folder));
    const std::string message = MessageOf([&] { db.OpenCatalogue(); });
    files::Faults() = {};
    EXPECT_TRUE(StartsWith(message, LoadStr(StrOpenFailed))) << message;
    EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
    EXPECT_TRUE(Leftovers().empty() || Leftovers() == std::vector<std::string>{"file"});
    // exists() follows a link and would report the dangling one as missing, so the link is asked
    // for first. It must still point to where it did and not have been replaced by a new file.
    if (fs::is_symlink(folder / "album.db"))
      EXPECT_EQ(fs::read_symlink(folder / "album.db"), "/nonexistent-drive/album.db");
    else
      EXPECT_FALSE(fs::exists(folder / "album.db"));
    // A later change is refused with the full text of the failed opening, the system's part
    // included.
    EXPECT_EQ(MessageOf([&] { db.AddAlbum("new"); }), message);
  }
}

TEST_F(Catalogue, FilesLeftHalfBuiltByAnEarlierRunAreCleared)
{
  // Makes a catalogue and closes it at once, so that the opening below finds an existing one and
  // does not create it.
  Open().reset();
  std::ofstream(folder / "album.db.new") << "half";
  std::ofstream(folder / "album.db.new-4242-7") << "half";
  // This name begins with "album.db" too, but not with "album.db.new". It must stay, which shows
  // that the clearing does not go by the shorter prefix.
  std::ofstream(folder / "album.dbx") << "not ours";
  auto db = Open();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"album.dbx"});
}

// A catalogue whose AlbumCount is one off the slots in use, as a power cut
// between the two writes of AddAlbum or DropAlbum leaves it, opens with every
// album, and the next change writes the right count.
TEST_F(Catalogue, AnAlbumCountOneOffIsCountedAgainFromTheSlots)
{
  {
    auto db = Open();
    AddAlbums(*db, 0, 8);
  }
  const Bytes eight = Db();
  // The two values are the stored counts: 7 with eight slots in use, and 8 with seven in use. The
  // number of albums found must be the other way round, 8 and 7.
  for (const int stored : {7, 8}) {
    SCOPED_TRACE(stored);
    Bytes bytes = eight;
    if (stored == 7) {
      PutLe32(bytes, 16, 7);  // the eighth slot reached the disk, its count did not
    } else {
      bytes[24 + 260 * 7] = 0;  // the dropped slot reached the disk, its count did not
      PutLe32(bytes, 16, 8);
    }
    WriteBytes(folder / "album.db", bytes);
    fs::remove(folder / "album.bak");
    auto db = Open();
    const std::vector<Album> albums = Contents(*db);
    EXPECT_EQ(albums.size(), stored == 7 ? 8u : 7u);
    // In the first case the slots are really full, so this has to grow the directory in spite of
    // the stored 7. In the second it takes the free eighth slot in spite of the stored 8.
    db->AddAlbum("new");
    db.reset();
    db = Open();
    std::vector<Album> after = Contents(*db);
    ASSERT_EQ(after.size(), albums.size() + 1);
    EXPECT_EQ(after.back(), (Album{"new", {}}));
    after.pop_back();
    EXPECT_EQ(after, albums);
    // The count written is the one taken from the slots plus the new album: 9 in the first case
    // and 8 in the second.
    EXPECT_EQ(Le32(Db(), 16), int32_t(albums.size() + 1));
  }
}

TEST_F(Catalogue, AppendPicturesIsOneChangeWithTwoSyncs)
{
  auto db = Open();
  db->AddAlbum("old");
  db->AppendPicture("/o/1");
  db->AddAlbum("young");
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i)
    paths.push_back("/y/" + std::to_string(i));

  // A path too long anywhere in the list: nothing at all is written.
  std::vector<std::string> withOverlong = paths;
  // Put in the middle of the list, so that an append which checked each path only as it wrote it
  // would already have written fifty.
  withOverlong[50] = "/" + std::string(259, 'p');
  const Bytes before = Db();
  EXPECT_EQ(MessageOf([&] { db->AppendPictures(withOverlong); }), LoadStr(StrPathTooLong));
  EXPECT_EQ(Db(), before);

  // By the current album and by name, each at the end of the file and
  // moving the block.
  const struct {
    const char* album;
    bool named;
  } appends[] = {{"young", false}, {"old", false}, {"young", true}, {"old", true}, {"old", true}};
  for (const auto& [album, named] : appends) {
    SCOPED_TRACE(testing::Message() << album << (named ? " by name" : " as the current album"));
    // Pictures makes the album it reads the current one, so the selection for this round has to
    // come after it.
    const std::vector<std::string> earlier = Pictures(*db, album);
    // By name, "old" is current each time. So "young" is changed while another album is current,
    // and "old" while it is current itself.
    db->SelectAlbum(named ? "old" : album);
    files::Recorder() = {.on = true};
    if (named)
      EXPECT_TRUE(db->AppendPictures(album, paths));
    else
      db->AppendPictures(paths);
    const auto events = std::move(files::Recorder().events);
    files::Recorder() = {};
    // One hundred pictures cost two syncs, the same as a single change would, whether the block
    // stays or moves.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const files::FileEvent& e) { return e.kind == files::FileEvent::Kind::Sync; }),
              2);
    if (!named) {
      EXPECT_EQ(db->PictureCount(), int(earlier.size() + paths.size()));
    }
    std::vector<std::string> expected = earlier;
    expected.insert(expected.end(), paths.begin(), paths.end());
    EXPECT_EQ(Pictures(*db, album), expected);
  }
}

// Adds the check of one disk image a power cut may leave. It returns an assertion result and does
// not fail by itself, so the caller can add which call was cut.
class CatalogueCrash : public Catalogue {
protected:
  // The catalogue a power cut may leave, opened afresh: it must open, every
  // album must read back, and it must hold either everything from before
  // the change or everything from after it.
  testing::AssertionResult Survives(const Bytes& image, const std::vector<Album>& before,
                                    const std::vector<Album>& after, bool mustBeAfter)
  {
    // A folder of its own inside the test's folder, because the catalogue that made the change is
    // still open in the outer one while the images are checked.
    const fs::path cut = folder / "cut";
    fs::remove_all(cut);
    fs::create_directory(cut);
    WriteBytes(cut / "album.db", image);
    AlbumDB db(cut.string());
    std::vector<Album> albums;
    // Everything that may throw is in one action, so a refused opening and an album that cannot be
    // read both end up in the message.
    const std::string message = MessageOf([&] {
      db.OpenCatalogue();
      for (const std::string& name : Names(db)) {
        db.SelectAlbum(name.c_str());
        std::vector<std::string> pictures;
        for (int i = 0, n = db.PictureCount(); i < n; ++i) {
          // Throws where the helper Pictures would use an expectation, so that a short read
          // becomes part of the result together with the cut it belongs to.
          if (db.ReadNextPicture() != 264)
            throw Exception("short read");
          pictures.emplace_back(db.CurrentPicturePath());
        }
        albums.push_back({name, pictures});
      }
    });
    if (message != "(no exception)")
      return testing::AssertionFailure() << "reopening failed: " << message;
    // The state before the change is acceptable only while the change has not returned. From then
    // on the caller may rely on it being on the disk.
    if (albums == after || (albums == before && !mustBeAfter))
      return testing::AssertionSuccess();
    testing::AssertionResult result = testing::AssertionFailure() << "holds";
    for (const Album& album : albums)
      result << "\n  " << album;
    return result;
  }
};

// Every change, cut by a power failure after any of its writes or syncs:
// what the disk holds then is rebuilt from the recorded calls, with any one
// of the unsynced writes lost, and must open as the catalogue before the
// change or after it. Once the change has returned, only "after" will do.
TEST_F(CatalogueCrash, APowerCutAtAnyMomentLeavesTheChangeWhollyThereOrWhollyAbsent)
{
  const auto none = [](AlbumDB&) {};
  const auto seven = [](AlbumDB& db) { AddAlbums(db, 0, 7); };
  const auto eight = [](AlbumDB& db) { AddAlbums(db, 0, 8); };
  // Wraps a change so that A2 is current when it runs. The inner lambda holds its own copy of the
  // change, since the parameter is gone when it is called.
  const auto inA2 = [](std::function<void(AlbumDB&)> change) {
    return [change](AlbumDB& db) {
      db.SelectAlbum("A2");  // three pictures, and A3 behind it
      change(db);
    };
  };
  struct Case {
    const char* what;
    std::function<void(AlbumDB&)> prepare, change;
  };
  const Case cases[] = {
    {"AddAlbum to a new catalogue", none, [](AlbumDB& db) { db.AddAlbum("first"); }},
    {"AddAlbum", seven, [](AlbumDB& db) { db.AddAlbum("new"); }},
    {"AddAlbum with growth", eight, [](AlbumDB& db) { db.AddAlbum("ninth"); }},
    {"AppendPicture at the end", seven, [](AlbumDB& db) { db.AppendPicture("/new.jpg"); }},
    {"AppendPicture moving the block", seven, inA2([](AlbumDB& db) { db.AppendPicture("/new.jpg"); })},
    {"AppendPictures at the end", seven,
     [](AlbumDB& db) {
       db.AppendPictures({"/n1.jpg", "/n2.jpg", "/n3.jpg"});
     }},
    {"AppendPictures moving the block", seven, inA2([](AlbumDB& db) {
       db.AppendPictures({"/n1.jpg", "/n2.jpg"});
     })},
    {"DeletePicture of the first", seven, inA2([](AlbumDB& db) { db.DeletePicture("/photos/A2/p0.jpg"); })},
    {"DeletePicture of the middle", seven, inA2([](AlbumDB& db) { db.DeletePicture("/photos/A2/p1.jpg"); })},
    {"DeletePicture of the last", seven, inA2([](AlbumDB& db) { db.DeletePicture("/photos/A2/p2.jpg"); })},
    {"DeletePicture into dead space",
     [](AlbumDB& db) {
       AddAlbums(db, 0, 7);
       db.SelectAlbum("A2");
       db.DeletePicture("/photos/A2/p0.jpg");  // its old block is now dead
     },
     inA2([](AlbumDB& db) { db.DeletePicture("/photos/A2/p1.jpg"); })},
    {"DropAlbum", seven, [](AlbumDB& db) { db.DropAlbum("A5"); }},
    {"AppendPictures to a named album at the end", seven, inA2([](AlbumDB& db) {
       db.AppendPictures("A6", {"/n1.jpg", "/n2.jpg"});
     })},
    {"AppendPictures to a named album moving the block", seven,
     [](AlbumDB& db) {
       db.AppendPictures("A2", {"/n1.jpg", "/n2.jpg"});
     }},
    {"DeletePicture from a named album", seven, [](AlbumDB& db) { db.DeletePicture("A2", "/photos/A2/p1.jpg"); }},
    {"DeletePicture of the last from a named album", seven,
     [](AlbumDB& db) { db.DeletePicture("A5", "/photos/A5/p2.jpg"); }},
    {"RenameAlbum", seven, [](AlbumDB& db) { db.RenameAlbum("A2", "renamed"); }},
    {"RenameAlbum of the current album to its name in other letters", seven,
     inA2([](AlbumDB& db) { db.RenameAlbum("A2", "a2"); })},
    {"SetPictures reversing", seven,
     [](AlbumDB& db) {
       db.SetPictures("A2", {"/photos/A2/p2.jpg", "/photos/A2/p1.jpg", "/photos/A2/p0.jpg"});
     }},
    {"SetPictures of the current album removing several", seven,
     inA2([](AlbumDB& db) { db.SetPictures("A2", {"/photos/A2/p1.jpg"}); })},
    {"SetPictures into dead space",
     [](AlbumDB& db) {
       AddAlbums(db, 0, 7);
       db.DeletePicture("A5", "/photos/A5/p0.jpg");  // its old block is now dead
     },
     [](AlbumDB& db) {
       db.SetPictures("A1", {"/photos/A1/p1.jpg", "/photos/A1/p0.jpg"});
     }},
    {"SetPictures putting back what was removed", seven,
     [](AlbumDB& db) {
       db.SetPictures("A0", {"/back/1.jpg", "/photos/A0/p0.jpg", "/back/2.jpg"});
     }},
    {"AddAlbum with pictures", seven,
     [](AlbumDB& db) {
       db.AddAlbum("back", {"/b/1.jpg", "/b/2.jpg"});
     }},
    {"AddAlbum with pictures and growth", eight, [](AlbumDB& db) { db.AddAlbum("back", {"/b/1.jpg"}); }},
    {"AddAlbum with pictures into a dropped album's block",
     [](AlbumDB& db) {
       AddAlbums(db, 0, 7);
       db.DropAlbum("A2");
     },
     [](AlbumDB& db) {
       db.AddAlbum("A2", {"/photos/A2/p0.jpg", "/photos/A2/p1.jpg", "/photos/A2/p2.jpg"});
     }},
  };
  // The model is asked for its images by this path, the same one the fixture's catalogue has in
  // the recorded calls.
  const std::string catalogue = (folder / "album.db").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);

    // Recording starts before the catalogue is created, so the model can build the disk up from an
    // empty folder and knows which earlier writes were synced.
    files::Recorder() = {.on = true};
    auto db = Open();
    c.prepare(*db);
    const std::vector<Album> before = Contents(*db);
    // Splits the recorded calls: those before this index belong to the creation and the
    // preparation, those from it on to the change.
    const std::size_t start = files::Recorder().events.size();
    c.change(*db);
    const std::vector<files::FileEvent> events = std::move(files::Recorder().events);
    files::Recorder() = {};
    const std::vector<Album> after = Contents(*db);
    // If the two states were equal, Survives could not tell them apart and every check below would
    // pass without showing anything.
    ASSERT_NE(before, after);

    // The calls before the change are applied without checks. They give the disk as it was when
    // the change began.
    PowerCutModel disk;
    for (std::size_t i = 0; i < start; ++i)
      disk.Apply(events[i]);
    // Checks first and applies afterwards, so a change of four calls is looked at five times:
    // before its first call, between the calls, and after the last. The final round has no call
    // left to apply and accepts only the new state.
    for (std::size_t i = start;; ++i) {
      const bool returned = i == events.size();
      const std::vector<PowerCutModel::Image> images = disk.Images(catalogue);
      // No image means that the name may not exist on the disk at all, and the inner loop would
      // then pass without a check.
      EXPECT_FALSE(images.empty()) << "album.db may be gone after call " << i - start;
      for (const PowerCutModel::Image& image : images)
        EXPECT_TRUE(Survives(image.bytes, before, after, returned))
          << "cut after call " << i - start << " of " << events.size() - start << ", " << image.what;
      if (returned)
        break;
      disk.Apply(events[i]);
    }
  }
}

// Two copies of the program started at the same moment on one folder: one
// gets the catalogue and keeps everything it adds, the other is refused as
// a second copy is. Half the rounds start without a catalogue, half with
// seven albums, so that the winner's second album grows the directory.
TEST_F(Catalogue, TwoCopiesStartedTogetherOneWinsTheOtherIsRefused)
{
  // The values leave the child as its exit status, which is why they are small numbers.
  // RefusedWrongly covers any refusal without the expected message and system text.
  enum Outcome { Won = 0, Refused = 1, RefusedWrongly = 2, FailedAfterWinning = 3 };
  // The whole run of one child process. It reports by one byte that its attempt is over, and its
  // AlbumDB is destroyed on return, before the process exits.
  const auto runCopy = [this](int copy, int startFd, int reportFd, int releaseFd) {
    char byte;
    if (::read(startFd, &byte, 1) != 0)  // the parent's close starts both copies at once
      return RefusedWrongly;
    AlbumDB db(folder.string());
    try {
      db.OpenCatalogue();
    } catch (const Exception& e) {
      (void)!::write(reportFd, "L", 1);
      return StartsWith(e.what(), LoadStr(StrOpenFailed)) && std::strlen(e.what()) > LoadStr(StrOpenFailed).size()
               ? Refused
               : RefusedWrongly;
    }
    (void)!::write(reportFd, "W", 1);
    try {
      // After seven albums the first addition fills the eighth slot and the second grows the
      // directory while the catalogue is held.
      for (int i = 0; i < 2; ++i) {
        const std::string name = "copy" + std::to_string(copy) + "-" + std::to_string(i);
        db.AddAlbum(name.c_str());
        db.AppendPictures({"/" + name + "/a.jpg", "/" + name + "/b.jpg"});
      }
    } catch (const Exception&) {
      return FailedAfterWinning;
    }
    (void)::read(releaseFd, &byte, 1);  // hold the catalogue until the other copy has tried
    return Won;
  };

  // The starting file for every second round is made once. The scope closes the catalogue, so the
  // parent holds none open when it forks.
  Bytes sevenAlbums;
  {
    auto db = Open();
    AddAlbums(*db, 0, 7);
    sevenAlbums = Db();
  }
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    fs::remove_all(folder);
    fs::create_directory(folder);
    // Even rounds begin in an empty folder, where both copies try to create the catalogue; odd
    // ones begin with the seven albums.
    const bool existing = round % 2 == 1;
    if (existing)
      WriteBytes(folder / "album.db", sevenAlbums);

    // Three pipes keep the processes in step: closing `start` lets both go, `report` brings a byte
    // from each, and closing `release` lets the winner end.
    int start[2], report[2], release[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t children[2];
    for (int copy = 0; copy < 2; ++copy) {
      children[copy] = ::fork();
      ASSERT_GE(children[copy], 0);
      // The child closes the ends it does not use. A read sees the end of a pipe only when every
      // copy of its writing end is closed, so a child keeping one would block the other or itself.
      // _exit then leaves without running the test program's own cleanup.
      if (children[copy] == 0) {
        ::close(start[1]);
        ::close(report[0]);
        ::close(release[1]);
        ::_exit(runCopy(copy, start[0], report[1], release[0]));
      }
    }
    ::close(start[0]);
    ::close(report[1]);
    ::close(release[0]);
    ::close(start[1]);  // go
    char reports[2];
    // Waits for both attempts to finish before the winner is released. Otherwise the winner could
    // be gone before the other has tried, and both would win. A child that dies without reporting
    // makes the sum less than 2, as the pipe then ends.
    EXPECT_EQ(::read(report[0], &reports[0], 1) + ::read(report[0], &reports[1], 1), 2);
    ::close(release[1]);
    ::close(report[0]);

    int outcomes[2];
    for (int copy = 0; copy < 2; ++copy) {
      int status = 0;
      // Waiting for the children also makes sure that neither holds the catalogue any more when
      // the parent opens it below.
      ASSERT_EQ(::waitpid(children[copy], &status, 0), children[copy]);
      ASSERT_TRUE(WIFEXITED(status));
      outcomes[copy] = WEXITSTATUS(status);
    }
    // Compared as a multiset, since it does not matter which copy wins, only that exactly one does
    // and the other is refused properly.
    ASSERT_EQ(std::multiset<int>(outcomes, outcomes + 2), (std::multiset<int>{Won, Refused}))
      << "copy 0: " << outcomes[0] << ", copy 1: " << outcomes[1];
    const int winner = outcomes[0] == Won ? 0 : 1;

    std::vector<Album> expected;
    // The same names and picture counts that AddAlbums wrote, built again by hand; the loop is
    // skipped in rounds that began without a catalogue.
    for (int i = 0; existing && i < 7; ++i) {
      const std::string name = "A" + std::to_string(i);
      Album album{name, {}};
      for (int p = 0; p <= i % 3; ++p)
        album.pictures.push_back("/photos/" + name + "/p" + std::to_string(p) + ".jpg");
      expected.push_back(album);
    }
    for (int i = 0; i < 2; ++i) {
      const std::string name = "copy" + std::to_string(winner) + "-" + std::to_string(i);
      expected.push_back({name, {"/" + name + "/a.jpg", "/" + name + "/b.jpg"}});
    }
    auto db = Open();
    // The file must hold the starting albums and then the winner's two, with nothing from the
    // refused copy and nothing missing after the growth.
    EXPECT_EQ(Contents(*db), expected);
    EXPECT_TRUE(Leftovers().empty());
  }
}

}  // namespace

}  // namespace Albumdb_test
