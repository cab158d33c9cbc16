#pragma once
// A real HTTP server on 127.0.0.1 for the update tests: answers every GET with the scripted
// status and body, or never answers (Hang) so the client's time-out can be seen.
#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <vector>

class LocalHttpServer {
 public:
  int Status = 200;
  QByteArray Body;
  bool Hang = false;
  std::vector<QByteArray> Requests;        // request lines received
  std::vector<QPointer<QTcpSocket>> Open;  // connections accepted

  LocalHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        Open.emplace_back(socket);
        auto* buffer = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          const qsizetype end = buffer->indexOf("\r\n\r\n");
          if (end < 0) return;
          Requests.push_back(buffer->left(buffer->indexOf("\r\n")));
          buffer->clear();
          if (!Hang) Answer(socket);
        });
      }
    });
  }

  QUrl Url(const QString& path = QStringLiteral("/update.ini")) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  // Stops listening: later connections are refused.
  void Close() { server_.close(); }
  // Connections accepted and still open.
  int OpenConnections() const {
    int n = 0;
    for (const auto& s : Open)
      if (s && s->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
  }

 private:
  void Answer(QTcpSocket* socket) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(Status) + " Scripted\r\n";
    head += "Content-Type: text/plain; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + Body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
};
