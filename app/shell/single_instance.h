#pragma once
// One program per user: the first start listens on a local socket named after the user; a later
// start hands its files to it and ends, and the running window comes to the front and adds them
// (through the catalogue, like files dropped on the list).
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace app {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket of this user's program ("voderave-<uid>").
  static QString DefaultName();

  explicit SingleInstance(QString name = DefaultName(), QObject* parent = nullptr);
  ~SingleInstance() override;

  // A later start: sends the files (made absolute) to the running program. False when no program
  // answers (this start becomes the running one).
  bool HandOver(const QStringList& files) const;
  // The running program: takes the files of later starts. False when the socket cannot be made.
  bool Listen();

 signals:
  // A later start asked for the window; files may be empty.
  void filesReceived(const QStringList& files);

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
};

}  // namespace app
