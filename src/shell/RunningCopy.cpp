#include "shell/RunningCopy.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaType>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a second copy sends: the signature, then the pictures; the running
// copy answers with one byte once it has them.
constexpr quint32 Signature = 0x46544f31;  // "FTO1"
constexpr char Taken = '1';

// A folder only this user may enter: made when missing.
bool PrivateFolder(const std::string& path, bool create)
{
  if (create)
    ::mkdir(path.c_str(), 0700);
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
         (status.st_mode & 077) == 0;
}

QString UserName()
{
  if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_name)
    return QString::fromLocal8Bit(user->pw_name);
  return QString::number(::getuid());
}

QByteArray Message(const std::vector<std::string>& pictures)
{
  QByteArray body;
  QDataStream out(&body, QIODevice::WriteOnly);
  out << Signature << quint32(pictures.size());
  for (const std::string& picture : pictures)
    out << QByteArray::fromStdString(picture);
  QByteArray framed;
  QDataStream frame(&framed, QIODevice::WriteOnly);
  frame << body;
  return framed;
}

}  // namespace

QString RunningCopySocket(const std::string& dataFolder)
{
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && PrivateFolder(runtime, false))
    folder = runtime;
  else if (const std::string own = "/tmp/fotavo-" + std::to_string(::getuid()); PrivateFolder(own, true))
    folder = own;
  else
    return QString();
  // The folder's path would make the name too long for a socket: its hash
  // stands for it.
  const QByteArray hash =
    QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256).toHex().left(16);
  return QString::fromLocal8Bit(folder.c_str()) + QStringLiteral("/fotavo-") + UserName() + QLatin1Char('-') +
         QString::fromLatin1(hash);
}

bool HandToRunningCopy(const QString& socketName, const std::vector<std::string>& pictures, int timeoutMs)
{
  if (socketName.isEmpty())
    return false;
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(socketName);
  if (!socket.waitForConnected(int(deadline.remainingTime())))
    return false;
  socket.write(Message(pictures));
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
      return false;
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(int(deadline.remainingTime())))
      return false;
  char answer = 0;
  return socket.getChar(&answer) && answer == Taken;
}

bool CatalogueLockedElsewhere(const std::string& dataFolder)
{
  const int fd = ::open((dataFolder + "album.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // Refused only while some open file of album.lock holds it locked.
  int result;
  do
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  while (result != 0 && errno == EINTR);
  const bool locked = result != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

bool PeerIsThisUser(qintptr socketDescriptor)
{
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::getuid();
}

TRunningCopyServer::TRunningCopyServer(QObject* parent) : QObject(parent), m_Server(new QLocalServer(this))
{
  qRegisterMetaType<std::vector<std::string>>();
  // The socket itself is the user's alone too, whatever folder holds it.
  m_Server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_Server, &QLocalServer::newConnection, this, &TRunningCopyServer::Accept);
}

bool TRunningCopyServer::Listen(const QString& socket)
{
  if (socket.isEmpty())
    return false;
  // Nobody answered on it: what is there was left by a copy that is gone.
  QLocalServer::removeServer(socket);
  return m_Server->listen(socket);
}

void TRunningCopyServer::Accept()
{
  while (QLocalSocket* socket = m_Server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    Read(socket);
  }
}

void TRunningCopyServer::Read(QLocalSocket* socket)
{
  QDataStream in(socket);
  in.startTransaction();
  QByteArray body;
  in >> body;
  if (!in.commitTransaction())
    return;
  QDataStream fields(body);
  quint32 signature = 0;
  quint32 count = 0;
  fields >> signature >> count;
  std::vector<std::string> pictures;
  for (quint32 i = 0; i < count && fields.status() == QDataStream::Ok; ++i) {
    QByteArray picture;
    fields >> picture;
    pictures.push_back(picture.toStdString());
  }
  if (signature != Signature || fields.status() != QDataStream::Ok) {
    socket->abort();
    return;
  }
  socket->putChar(Taken);
  socket->flush();
  socket->disconnectFromServer();
  // The pictures may open a viewer with an event loop of its own: the
  // other copy has its answer before that.
  QMetaObject::invokeMethod(
    this, [this, pictures] { emit CommandLineReceived(pictures); }, Qt::QueuedConnection);
}
