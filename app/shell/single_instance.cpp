#include "app/shell/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace app {
namespace {

constexpr int kWaitMs = 2000;
// Enough for any command line; a peer that sends more is not a start of this program.
constexpr qint64 kMaxMessage = 4 * 1024 * 1024;

}  // namespace

QString SingleInstance::DefaultName() {
  return QStringLiteral("voderave-%1").arg(static_cast<qulonglong>(::getuid()));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::HandOver(const QStringList& files) const {
  QLocalSocket socket;
  socket.connectToServer(name_, QIODevice::WriteOnly);
  if (!socket.waitForConnected(kWaitMs)) return false;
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
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // Nobody answered HandOver, so the socket is a leftover of a program that ended abruptly.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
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
        emit filesReceived(files);
      };
      connect(peer, &QLocalSocket::readyRead, this, take);
      if (peer->bytesAvailable() > 0) take();
    }
  });
  return true;
}

}  // namespace app
