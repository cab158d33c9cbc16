#include "app/shell/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>

namespace app {
namespace {

constexpr int kWaitMs = 2000;
// Enough for any command line; a peer that sends more is not a start of this program.
constexpr qint64 kMaxMessage = 4 * 1024 * 1024;
constexpr char kSocketName[] = "voderave.sock";

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Why a folder may not hold the socket (empty when it may): it must be a real folder (not a link)
// of this user's that nobody else can enter.
QString PrivateFolderProblem(const QString& folder) {
  struct stat info;
  if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
    return folder + QStringLiteral(": ") + SystemError();
  if (S_ISLNK(info.st_mode)) return folder + QStringLiteral(" is a link, not a folder");
  if (!S_ISDIR(info.st_mode)) return folder + QStringLiteral(" is not a folder");
  if (info.st_uid != ::getuid()) return folder + QStringLiteral(" belongs to another user");
  if ((info.st_mode & 0777) != 0700)
    return folder + QStringLiteral(" is open to other users (mode %1)")
                        .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
  return {};
}

}  // namespace

long PeerUserId(int socketDescriptor) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (socketDescriptor < 0 ||
      ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
      size != sizeof cred)
    return -1;
  return static_cast<long>(cred.uid);
}

InstancePlace SingleInstance::PlaceIn(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  // Earlier versions kept their socket under the folder's name: a leftover of this user's (not a
  // folder, not a link) makes way.
  struct stat info;
  if (::lstat(path.constData(), &info) == 0 && info.st_uid == ::getuid() &&
      !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
    ::unlink(path.constData());
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return {{}, QStringLiteral("cannot make %1: %2").arg(folder, SystemError())};
  if (QString problem = PrivateFolderProblem(folder); !problem.isEmpty()) return {{}, problem};
  return {folder + QLatin1Char('/') + QLatin1String(kSocketName), {}};
}

InstancePlace SingleInstance::DefaultPlace() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime) && PrivateFolderProblem(runtime).isEmpty())
    return {QDir::cleanPath(runtime) + QLatin1Char('/') + QLatin1String(kSocketName), {}};
  return PlaceIn(QStringLiteral("/tmp/voderave-%1").arg(static_cast<qulonglong>(::getuid())));
}

SingleInstance::SingleInstance(InstancePlace place, QObject* parent)
    : QObject(parent), place_(std::move(place)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::HandOver(const QStringList& files) const {
  if (place_.Socket.isEmpty()) return false;
  // Only a socket of this user's is spoken to.
  struct stat info;
  if (::lstat(QFile::encodeName(place_.Socket).constData(), &info) != 0 ||
      !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
    return false;
  QLocalSocket socket;
  socket.connectToServer(place_.Socket, QIODevice::WriteOnly);
  if (!socket.waitForConnected(kWaitMs)) return false;
  if (PeerUserId(static_cast<int>(socket.socketDescriptor())) != static_cast<long>(::getuid())) {
    socket.abort();
    return false;
  }
  QStringList paths;
  for (const QString& file : files) paths << QFileInfo(file).absoluteFilePath();
  // One path per line, an empty line at the end: the whole request arrived.
  socket.write((paths.join(QLatin1Char('\n')) + QStringLiteral("\n\n")).toUtf8());
  if (!socket.waitForBytesWritten(kWaitMs)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWaitMs);
  return true;
}

bool SingleInstance::Listen() {
  if (place_.Socket.isEmpty()) {
    problem_ = place_.Problem;
    return false;
  }
  const QByteArray path = QFile::encodeName(place_.Socket);
  struct stat info;
  if (::lstat(path.constData(), &info) == 0) {
    if (info.st_uid != ::getuid()) {
      problem_ = place_.Socket + QStringLiteral(" belongs to another user");
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      problem_ = place_.Socket + QStringLiteral(" is a folder");
      return false;
    }
    // Nobody answered HandOver, so the name is a leftover of a program that ended abruptly.
    if (::unlink(path.constData()) != 0) {
      problem_ = place_.Socket + QStringLiteral(": ") + SystemError();
      return false;
    }
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(place_.Socket)) {
    problem_ = place_.Socket + QStringLiteral(": ") + server_->errorString();
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) Accept(peer);
  });
  return true;
}

void SingleInstance::Accept(QLocalSocket* peer) {
  // Only a start of this user's is heard.
  if (PeerUserId(static_cast<int>(peer->socketDescriptor())) != static_cast<long>(::getuid())) {
    peer->abort();
    peer->deleteLater();
    return;
  }
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  auto take = [this, peer] {
    if (peer->bytesAvailable() > kMaxMessage) return peer->abort();
    const QByteArray data = peer->peek(peer->bytesAvailable());
    if (!data.endsWith("\n\n") && peer->state() == QLocalSocket::ConnectedState) return;
    peer->readAll();
    QStringList files;
    for (const QString& line : QString::fromUtf8(data).split(QLatin1Char('\n')))
      if (!line.isEmpty() && QDir::isAbsolutePath(line)) files << line;
    peer->disconnect(this);
    // Handled once this socket handler has returned: the handler may open modal dialogs, whose
    // event loop may delete the socket.
    pending_ << files;
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
  };
  connect(peer, &QLocalSocket::readyRead, this, take);
  if (peer->bytesAvailable() > 0) take();
}

// One hand-over at a time, in the order they came: a start that arrives while the handler of an
// earlier one waits in a modal dialog is handled when that handler has returned.
void SingleInstance::Deliver() {
  if (delivering_) return;
  delivering_ = true;
  while (!pending_.isEmpty()) emit filesReceived(pending_.takeFirst());
  delivering_ = false;
}

}  // namespace app
