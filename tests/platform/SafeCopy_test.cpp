// Copies that take their name only when whole and never in place of a file:
// through an unnamed file and through the hidden temporary file, on a real
// folder, with failures from the file layer's fault seam.
#include "platform/SafeCopy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeCopy_test {

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every name in the folder, hidden ones too.
std::set<std::string> Names(const fs::path& folder)
{
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

struct Method {
  const char* name;
  bool tryUnnamed;
  files::FileFaults faults;  // armed before Make
};

std::ostream& operator<<(std::ostream& out, const Method& method)
{
  return out << method.name;
}

const Method methods[] = {
  {"unnamed", true, {}},
  {"hidden", false, {}},
  // The file system refuses unnamed files: the hidden file stands in.
  {"unnamed refused", true, {.createError = EOPNOTSUPP}},
};

class SafeCopyTest : public testing::TestWithParam<Method> {
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "fotavo-safecopy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_Root = pattern;
    fs::create_directory(m_Root / "album");
    m_Folder = (m_Root / "album").string() + "/";
    m_Source = (m_Root / "picture.jpg").string();
    // Longer than one buffer, so that the copy takes several writes.
    m_Bytes.resize(600 * 1024);
    for (std::size_t i = 0; i < m_Bytes.size(); ++i)
      m_Bytes[i] = char(i * 131 + i / 977);
    Write(m_Source, m_Bytes);
  }
  void TearDown() override
  {
    files::Faults() = {};
    fs::remove_all(m_Root);
  }
  bool Make(files::UnnamedCopy& copy)
  {
    files::Faults() = GetParam().faults;
    const bool made = copy.Make(m_Source, m_Folder, GetParam().tryUnnamed);
    files::Faults().createError = 0;
    return made;
  }
  // Where the folder takes unnamed files, the first method uses them.
  bool UnnamedExpected()
  {
    if (!GetParam().tryUnnamed || GetParam().faults.createError)
      return false;
    const int fd = ::open(m_Folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0)
      ::close(fd);
    return fd >= 0;
  }

  fs::path m_Root;
  std::string m_Folder;
  std::string m_Source;
  std::string m_Bytes;
};

TEST_P(SafeCopyTest, TheCopyIsWholeUnderItsNameAndNothingElseStays)
{
  const bool unnamed = UnnamedExpected();
  {
    files::UnnamedCopy copy;
    ASSERT_TRUE(Make(copy)) << std::strerror(errno);
    EXPECT_EQ(copy.Unnamed(), unnamed);
    // Until it is named the copy is nowhere, or only under a hidden name.
    for (const std::string& name : Names(m_Folder))
      EXPECT_EQ(name[0], '.') << name;
    EXPECT_EQ(Names(m_Folder).size(), unnamed ? 0u : 1u);
    ASSERT_TRUE(copy.Place(m_Folder + "picture.jpg")) << std::strerror(errno);
  }
  EXPECT_EQ(Names(m_Folder), std::set<std::string>{"picture.jpg"});
  EXPECT_EQ(Read(m_Folder + "picture.jpg"), m_Bytes);
}

TEST_P(SafeCopyTest, ATakenNameIsRefusedAndItsFileKept)
{
  Write(m_Folder + "picture.jpg", "the user's own");
  {
    files::UnnamedCopy copy;
    ASSERT_TRUE(Make(copy));
    errno = 0;
    EXPECT_FALSE(copy.Place(m_Folder + "picture.jpg"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(m_Folder + "picture.jpg"), "the user's own");
    // The same copy then takes another name.
    ASSERT_TRUE(copy.Place(m_Folder + "picture (2).jpg"));
  }
  EXPECT_EQ(Names(m_Folder), (std::set<std::string>{"picture.jpg", "picture (2).jpg"}));
  EXPECT_EQ(Read(m_Folder + "picture (2).jpg"), m_Bytes);
}

TEST_P(SafeCopyTest, ACopyNeverNamedLeavesNothing)
{
  {
    files::UnnamedCopy copy;
    ASSERT_TRUE(Make(copy));
  }
  EXPECT_TRUE(Names(m_Folder).empty());
}

TEST_P(SafeCopyTest, AFailureLeavesNothingAndSaysWhy)
{
  const struct {
    const char* name;
    files::FileFaults faults;
    bool atPlace;
    int error;
  } cases[] = {
    {"second write", {.writesBeforeFailure = 1}, false, ENOSPC},
    {"write error", {.writesBeforeFailure = 0, .writeError = EIO}, false, EIO},
    {"source", {.openError = EACCES}, false, EACCES},
    {"create", {.createError = EROFS}, false, EROFS},
    {"naming", {.renameError = EIO, .linkError = EIO}, true, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      files::UnnamedCopy copy;
      if (c.atPlace) {
        ASSERT_TRUE(Make(copy));
        files::Faults() = c.faults;
        errno = 0;
        EXPECT_FALSE(copy.Place(m_Folder + "picture.jpg"));
      } else {
        files::FileFaults armed = c.faults;
        if (!armed.createError)
          armed.createError = GetParam().faults.createError;
        files::Faults() = armed;
        errno = 0;
        EXPECT_FALSE(copy.Make(m_Source, m_Folder, GetParam().tryUnnamed));
      }
      EXPECT_EQ(errno, c.error);
      files::Faults() = {};
    }
    EXPECT_TRUE(Names(m_Folder).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, SafeCopyTest, testing::ValuesIn(methods), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == ' ')
      c = '_';
  return name;
});

// A FIFO would hold the copy until some writer came; a folder is no picture.
TEST(SafeCopySource, OnlyRegularFilesAreCopied)
{
  std::string pattern = (fs::temp_directory_path() / "fotavo-safecopy-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directory(root / "dir");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    int error;
  } cases[] = {{"dir", EISDIR}, {"fifo", EINVAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files::UnnamedCopy copy;
    errno = 0;
    EXPECT_FALSE(copy.Make((root / c.name).string(), root.string() + "/"));
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(Names(root), (std::set<std::string>{"dir", "fifo"}));
  fs::remove_all(root);
}

// Where renames cannot refuse a taken name, a link and an unlink still can.
TEST(SafeCopyHidden, ALinkStandsInForARefusingRename)
{
  std::string pattern = (fs::temp_directory_path() / "fotavo-safecopy-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const std::string folder = root.string() + "/";
  Write(root / "a.png", "picture");
  Write(root / "b.png", "taken");
  for (const std::string& name : {std::string("b.png"), std::string("c.png")}) {
    SCOPED_TRACE(name);
    files::UnnamedCopy copy;
    ASSERT_TRUE(copy.Make(folder + "a.png", folder, false));
    files::Faults().renameError = EINVAL;
    const bool placed = copy.Place(folder + name);
    EXPECT_EQ(placed, name == "c.png");
    if (!placed) {
      EXPECT_EQ(errno, EEXIST);
    }
    files::Faults() = {};
  }
  EXPECT_EQ(Names(root), (std::set<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_EQ(Read(root / "b.png"), "taken");
  EXPECT_EQ(Read(root / "c.png"), "picture");
  fs::remove_all(root);
}

}  // namespace

}  // namespace SafeCopy_test
