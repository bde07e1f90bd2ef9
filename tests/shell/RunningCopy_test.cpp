// One running copy: the socket's name and folder, a command line handed over
// to the copy that runs, the catalogue's lock seen from outside, and the
// peer's user checked.
#include "common/scratch_folder.h"
#include "common/wait_until.h"

#include "catalogue/Albumdb.h"
#include "shell/RunningCopy.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QLocalSocket>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace RunningCopy_test {

namespace {

// A runtime folder of the test's own, as $XDG_RUNTIME_DIR.
class RuntimeFolder {
public:
  RuntimeFolder() : m_Old(qgetenv("XDG_RUNTIME_DIR"))
  {
    ::chmod(m_Folder.Path().c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_Folder.Path().string()));
  }
  ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", m_Old); }
  const std::filesystem::path& Path() const { return m_Folder.Path(); }

private:
  ScratchFolder m_Folder;
  QByteArray m_Old;
};

// The second copy's side runs on a thread of its own: it waits for the
// answer that this thread's event loop gives.
std::future<bool> HandOver(const QString& socket, const std::vector<std::string>& pictures)
{
  return std::async(std::launch::async, [=] { return HandToRunningCopy(socket, pictures, 20000); });
}

bool Ready(const std::future<bool>& result)
{
  return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

TEST(RunningCopyTest, TheSocketIsNamedAfterTheUserAndTheDataFolderInTheUsersOwnFolder)
{
  const RuntimeFolder runtime;
  const QString a = RunningCopySocket("/data/a/");
  const QString b = RunningCopySocket("/data/b/");
  EXPECT_TRUE(a.startsWith(QString::fromStdString(runtime.Path().string()) + QStringLiteral("/fotavo-")))
    << a.toStdString();
  EXPECT_NE(a, b);
  EXPECT_EQ(a, RunningCopySocket("/data/a/"));
  EXPECT_LT(a.toLocal8Bit().size(), 108) << "a socket's path fits sun_path";

  // A runtime folder others may enter is not used: the program's own in
  // /tmp is, made for the user alone.
  ::chmod(runtime.Path().c_str(), 0755);
  const QString fallback = RunningCopySocket("/data/a/");
  const std::string own = "/tmp/fotavo-" + std::to_string(::getuid());
  EXPECT_TRUE(fallback.startsWith(QString::fromStdString(own + "/"))) << fallback.toStdString();
  struct stat status;
  ASSERT_EQ(::stat(own.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::getuid());
  ::chmod(runtime.Path().c_str(), 0700);
}

TEST(RunningCopyTest, TheRunningCopyTakesTheCommandLineInItsOrder)
{
  const RuntimeFolder runtime;
  const QString socket = RunningCopySocket("/data/handed/");
  TRunningCopyServer server;
  std::vector<std::vector<std::string>> received;
  QObject::connect(&server, &TRunningCopyServer::CommandLineReceived,
                   [&](const std::vector<std::string>& pictures) { received.push_back(pictures); });
  ASSERT_TRUE(server.Listen(socket));
  const std::vector<std::vector<std::string>> lines = {
    {"/photos/b.jpg", "/photos/a.jpg", "/照片/c d.png"},
    {},
  };
  for (const auto& line : lines) {
    std::future<bool> taken = HandOver(socket, line);
    ASSERT_TRUE(WaitUntil([&] { return Ready(taken); }));
    EXPECT_TRUE(taken.get());
  }
  ASSERT_TRUE(WaitUntil([&] { return received.size() == lines.size(); }));
  EXPECT_EQ(received, lines);
}

TEST(RunningCopyTest, WithNoCopyRunningNothingIsHandedOver)
{
  const RuntimeFolder runtime;
  const QString socket = RunningCopySocket("/data/nobody/");
  EXPECT_FALSE(HandToRunningCopy(socket, {"/a.jpg"}, 2000));
  EXPECT_FALSE(HandToRunningCopy(QString(), {}, 2000));
  // What a copy that is gone left behind is taken over by the next.
  {
    TRunningCopyServer gone;
    ASSERT_TRUE(gone.Listen(socket));
  }
  TRunningCopyServer next;
  EXPECT_TRUE(next.Listen(socket));
}

TEST(RunningCopyTest, AnythingButTheProgramsOwnMessageIsRefused)
{
  const RuntimeFolder runtime;
  const QString socket = RunningCopySocket("/data/junk/");
  TRunningCopyServer server;
  int received = 0;
  QObject::connect(&server, &TRunningCopyServer::CommandLineReceived, [&] { ++received; });
  ASSERT_TRUE(server.Listen(socket));
  QLocalSocket junk;
  junk.connectToServer(socket);
  ASSERT_TRUE(WaitUntil([&] { return junk.state() == QLocalSocket::ConnectedState; }));
  junk.write(QByteArray("\0\0\0\x08"
                        "not ours",
                        12));
  ASSERT_TRUE(WaitUntil([&] { return junk.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_EQ(junk.readAll(), QByteArray());
  EXPECT_EQ(received, 0);
}

TEST(RunningCopyTest, ThePeerIsThisUserOnlyOnAConnectedSocketOfTheSameUser)
{
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(PeerIsThisUser(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  // Not a socket: nobody to trust.
  ScratchFolder folder;
  const int file = ::open(folder.Write("f", {1}).c_str(), O_RDONLY);
  EXPECT_FALSE(PeerIsThisUser(file));
  ::close(file);
  EXPECT_FALSE(PeerIsThisUser(-1));
}

TEST(RunningCopyTest, TheCataloguesLockTellsOfACopyThatDoesNotAnswer)
{
  ScratchFolder data;
  const std::string folder = data.Path().string() + "/";
  EXPECT_FALSE(CatalogueLockedElsewhere(folder)) << "no catalogue yet";
  {
    AlbumDB catalogue(folder);
    catalogue.OpenCatalogue();
    EXPECT_TRUE(CatalogueLockedElsewhere(folder));
  }
  EXPECT_FALSE(CatalogueLockedElsewhere(folder)) << "album.lock stays, unlocked";
  EXPECT_TRUE(std::filesystem::exists(folder + "album.lock"));
}

}  // namespace RunningCopy_test
