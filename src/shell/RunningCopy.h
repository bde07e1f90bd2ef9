// One running copy of the program per user and data folder. A second start
// hands its command line (the pictures to show, or nothing) to the copy that
// runs, through a local socket in a folder only the user may enter, and
// leaves; the running copy comes to the front and shows them. Only the
// user's own processes may hand a command line over.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

// The socket a copy using that data folder listens on: named after the user
// and the folder, in $XDG_RUNTIME_DIR, or else in /tmp/fotavo-<uid>, made
// for the user alone. Empty when no such folder can be had (one that exists
// but belongs to another user, or that others may enter, is not used).
QString RunningCopySocket(const std::string& dataFolder);

// Hands the pictures (none: only come to the front) to the copy listening
// on the socket. True once that copy has taken them; false when none
// answers within the time given.
bool HandToRunningCopy(const QString& socket, const std::vector<std::string>& pictures, int timeoutMs);

// Whether the catalogue's lock in that data folder (its album.lock) is
// held. Asked before this process opens the catalogue, it tells of another
// copy, which is running even when it does not answer on the socket.
bool CatalogueLockedElsewhere(const std::string& dataFolder);

// Whether the process at the other end of a connected local socket runs as
// this process's user.
bool PeerIsThisUser(qintptr socketDescriptor);

// The running copy's end: takes command lines handed over and tells them.
class TRunningCopyServer : public QObject {
  Q_OBJECT
public:
  explicit TRunningCopyServer(QObject* parent = nullptr);
  // Listens on the socket, in place of one a copy that is gone left behind.
  bool Listen(const QString& socket);

signals:
  // Sent through the event loop, once the other copy has its answer.
  void CommandLineReceived(const std::vector<std::string>& pictures);

private:
  void Accept();
  void Read(QLocalSocket* socket);
  QLocalServer* m_Server;
};
