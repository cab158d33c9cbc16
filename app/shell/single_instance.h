#pragma once
// One program per user: the first start listens on a local socket of its user; a later start hands
// its files to it and ends, and the running window comes to the front and adds them (through the
// catalogue, like files dropped on the list).
//
// The socket lives where only its user can make names: $XDG_RUNTIME_DIR when that is a folder of
// the user's with mode 0700, else the folder /tmp/voderave-<uid>, made with mode 0700 and used only
// when it is a real folder (not a link) of the user's with that mode. Both ends check that the
// other end runs as the same user. A name planted by someone else is never used: a later start
// does not send to it, and the running program does not listen there (each start then opens its
// own window).
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace app {

// Where the socket is, or why there is none.
struct InstancePlace {
  QString Socket;   // the socket's full path; empty when no safe place was found
  QString Problem;  // why not (one line), when Socket is empty
};

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // This user's place: $XDG_RUNTIME_DIR or /tmp/voderave-<uid> as described above.
  static InstancePlace DefaultPlace();
  // The socket in the given folder, which is made (mode 0700) when missing and must be a real
  // folder of this user's with mode 0700.
  static InstancePlace PlaceIn(const QString& folder);

  explicit SingleInstance(InstancePlace place = DefaultPlace(), QObject* parent = nullptr);
  ~SingleInstance() override;

  // A later start: sends the files (made absolute) to the running program. False when no program
  // of this user answers (this start becomes the running one).
  bool HandOver(const QStringList& files) const;
  // The running program: takes the files of later starts. False (with Problem() saying why) when
  // the socket cannot be made or its name is not this user's.
  bool Listen();
  // Why there is no socket, after a false Listen.
  const QString& Problem() const { return problem_; }

 signals:
  // A later start asked for the window; files may be empty. Always emitted from the event loop,
  // after the socket's own handlers have returned, and never while a handler of an earlier start
  // is still running (it may wait in a modal dialog): later starts wait their turn.
  void filesReceived(const QStringList& files);

 private:
  void Accept(QLocalSocket* peer);
  void Deliver();

  InstancePlace place_;
  QString problem_;
  QLocalServer* server_ = nullptr;
  QList<QStringList> pending_;  // hand-overs not yet delivered
  bool delivering_ = false;
};

// The user id of the process at the other end of a connected local socket; -1 when unknown.
long PeerUserId(int socketDescriptor);

}  // namespace app
