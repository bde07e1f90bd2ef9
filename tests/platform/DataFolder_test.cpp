// Where the catalogue goes: beside a portable copy of the program, in the
// user's data folder for an installed one, found from where the executable
// lies, whatever prefix it was installed under.
#include "platform/DataFolder.h"

#include "common/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace DataFolder_test {

namespace fs = std::filesystem;

// Each row builds an install layout under a scratch root and passes ProgramDataFolder the
// executable's folder with a trailing slash. In both installed rows the shared folder is
// ../share/fotavo from that folder: opt/fotavo/bin goes with opt/fotavo/share/fotavo. The build
// tree's help lies inside the executable's folder instead, and must not count as an installation.
TEST(DataFolderTest, InstalledProgramKeepsItsCatalogueInTheUsersDataFolder)
{
  const struct {
    const char* layout;
    const char* executableFolder;
    const char* sharedFolder;  // made beside it, when not null
    bool beside;               // the catalogue stays in the executable's folder
  } cases[] = {
    {"portable copy", "fotavo", nullptr, true},
    {"build tree, the manual beside it", "build/src/shell", "build/src/shell/help", true},
    {"installed under /usr", "usr/bin", "usr/share/fotavo", false},
    {"installed under /opt", "opt/fotavo/bin", "opt/fotavo/share/fotavo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    // Declared inside the loop, so that folders made for one layout cannot decide the answer for
    // the next.
    ScratchFolder scratch;
    const fs::path userData = scratch.Path() / "home/.local/share";
    // Points the user's data folder into the scratch tree, away from the real one. Nothing creates
    // it here, so the is_directory check below shows that the call itself made it.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", userData.c_str(), 1), 0);
    const fs::path executableFolder = scratch.Path() / c.executableFolder;
    fs::create_directories(executableFolder);
    if (c.sharedFolder)
      fs::create_directories(scratch.Path() / c.sharedFolder);

    const std::string folder = ProgramDataFolder(executableFolder.string() + "/");
    if (c.beside) {
      EXPECT_EQ(folder, executableFolder.string() + "/");
    } else {
      EXPECT_EQ(folder, (userData / "Fotavo").string() + "/");
      EXPECT_TRUE(fs::is_directory(userData / "Fotavo"));
      // A default-constructed iterator is the end iterator, so equality means the folder is empty.
      EXPECT_EQ(fs::directory_iterator(executableFolder), fs::directory_iterator())
        << "nothing is written beside an installed program";
    }
  }
  ::unsetenv("XDG_DATA_HOME");
}

TEST(DataFolderTest, InstalledFilesAreFoundFromTheExecutablesFolder)
{
  ScratchFolder scratch;
  const fs::path prefix = scratch.Path() / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/fotavo/help");
  const fs::path found = InstalledDataFolder((prefix / "bin").string() + "/");
  // canonical() resolves any ".." or link in the returned path before comparing, and throws if the
  // path does not exist.
  EXPECT_EQ(fs::canonical(found / "help"), fs::canonical(prefix / "share/fotavo/help"));
}

TEST(DataFolderTest, HelperProgramsAreFoundFromTheExecutablesFolder)
{
  ScratchFolder scratch;
  const fs::path prefix = scratch.Path() / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "libexec/fotavo");
  // The temporary stream closes at the end of this statement, so the file exists before the
  // look-up.
  std::ofstream(prefix / "libexec/fotavo/fotavo-video") << "helper";
  const fs::path found = InstalledHelperFolder((prefix / "bin").string() + "/");
  EXPECT_EQ(fs::canonical(found / "fotavo-video"), fs::canonical(prefix / "libexec/fotavo/fotavo-video"));
}

}  // namespace DataFolder_test
