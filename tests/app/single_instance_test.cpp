// The single-instance socket among other users: where it lives, planted names that are never used,
// and both ends refusing a peer that runs as someone else. A second user is played by a child
// process that drops to the user nobody, which needs root; without it those cases are skipped.
#include "app/shell/single_instance.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <functional>

#include "test_support.h"

namespace {

constexpr uid_t kNobody = 65534;

// A folder under /tmp that another user may enter (mode 0777), removed at the end.
class OpenFolder {
 public:
  OpenFolder() {
    char name[] = "/tmp/vod-instance-XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
    ::chmod(path_.c_str(), 0777);
  }
  ~OpenFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  QString Path() const { return QString::fromStdString(path_); }
  QString File(const char* name) const { return Path() + "/" + name; }

 private:
  std::string path_;
};

// Runs `work` in a child process as the user nobody; the child's exit code is its result. The
// child uses plain system calls only.
class AsNobody {
 public:
  explicit AsNobody(const std::function<int()>& work) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(90);
      ::_exit(work());
    }
  }
  // The exit code; -1 when the child did not end normally within the time.
  int Wait(int seconds = 20) {
    for (int i = 0; i < seconds * 50; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      QTest::qWait(20);  // the parent's event loop keeps serving sockets meanwhile
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

sockaddr_un Address(const QString& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
  return address;
}

// In the child: connects to the socket and sends a hand-over of `line`; 0 when it was sent.
int SendAsClient(const sockaddr_un& address, const char* message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return 10;
  const size_t size = std::strlen(message);
  if (::write(fd, message, size) != static_cast<ssize_t>(size)) return 11;
  // Wait for the server to close (or give up after a while).
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 3000);
  ::close(fd);
  return 0;
}

// In the child: listens on the socket, tells `ready` it does, takes one connection and returns
// how many bytes it received (capped at 100); 101 when nobody came.
int ServeOnce(const sockaddr_un& address, int ready) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0)
    return 102;
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1) return 103;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return 101;
  const int peer = ::accept(fd, nullptr, nullptr);
  int total = 0;
  char buffer[256];
  for (;;) {
    pollfd q{peer, POLLIN, 0};
    if (::poll(&q, 1, 3000) != 1) break;
    const ssize_t n = ::read(peer, buffer, sizeof buffer);
    if (n <= 0) break;
    total += static_cast<int>(n);
  }
  return total > 100 ? 100 : total;
}

bool IsRoot() { return ::geteuid() == 0; }

}  // namespace

// The socket's folder: made with mode 0700 when missing; a folder open to others, a link to a
// private folder, another user's folder or file is never used.
TEST(SingleInstancePlace, OnlyAPrivateFolderOfThisUserHoldsTheSocket) {
  TempDir dir;
  const QString root = QString::fromStdString(dir.Path());
  const QString fresh = root + "/fresh";
  const app::InstancePlace made = app::SingleInstance::PlaceIn(fresh);
  EXPECT_EQ(made.Socket, fresh + "/voderave.sock") << made.Problem.toStdString();
  struct stat info;
  ASSERT_EQ(::lstat(QFile::encodeName(fresh).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Again: the folder exists and is fine.
  EXPECT_EQ(app::SingleInstance::PlaceIn(fresh).Socket, made.Socket);

  // Earlier versions' socket under the folder's name (a leftover of this user's) makes way.
  const QString leftover = root + "/leftover";
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(leftover);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_EQ(app::SingleInstance::PlaceIn(leftover).Socket, leftover + "/voderave.sock");

  const QString open = root + "/open";
  QDir().mkdir(open);
  ::chmod(QFile::encodeName(open).constData(), 0755);
  const QString link = root + "/link";
  QFile::link(fresh, link);
  struct Case {
    QString Folder;
    const char* Problem;
  };
  std::vector<Case> cases = {{open, "open to other users"}, {link, "is a link"}};
  if (IsRoot()) {
    const QString foreign = root + "/foreign";
    QDir().mkdir(foreign);
    ::chmod(QFile::encodeName(foreign).constData(), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), kNobody, kNobody), 0);
    cases.push_back({foreign, "another user"});
    const QString plain = root + "/plain";
    QFile(plain).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chown(QFile::encodeName(plain).constData(), kNobody, kNobody), 0);
    cases.push_back({plain, "not a folder"});
  }
  for (const Case& c : cases) {
    const app::InstancePlace place = app::SingleInstance::PlaceIn(c.Folder);
    EXPECT_TRUE(place.Socket.isEmpty()) << c.Folder.toStdString();
    EXPECT_TRUE(place.Problem.contains(c.Problem)) << place.Problem.toStdString();
    app::SingleInstance instance(place);
    EXPECT_FALSE(instance.HandOver({"/a.mp4"}));
    EXPECT_FALSE(instance.Listen());
    EXPECT_EQ(instance.Problem(), place.Problem);
  }
}

// $XDG_RUNTIME_DIR holds the socket when it is private to this user; otherwise the program's own
// folder under /tmp does.
TEST(SingleInstancePlace, TheRuntimeFolderWhenItIsPrivate) {
  TempDir dir;
  const QString runtime = QString::fromStdString(dir.File("run"));
  QDir().mkdir(runtime);
  ::chmod(QFile::encodeName(runtime).constData(), 0700);
  const QString fallback = QStringLiteral("/tmp/voderave-%1/voderave.sock").arg(::getuid());
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  EXPECT_EQ(app::SingleInstance::DefaultPlace().Socket, runtime + "/voderave.sock");
  ::chmod(QFile::encodeName(runtime).constData(), 0755);
  const app::InstancePlace open = app::SingleInstance::DefaultPlace();
  qunsetenv("XDG_RUNTIME_DIR");
  const app::InstancePlace unset = app::SingleInstance::DefaultPlace();
  if (had) qputenv("XDG_RUNTIME_DIR", saved);
  // The fallback may itself be unusable on this machine (planted by someone): then it says so.
  for (const app::InstancePlace& place : {open, unset})
    EXPECT_TRUE(place.Socket == fallback || (place.Socket.isEmpty() && !place.Problem.isEmpty()))
        << place.Socket.toStdString() << " " << place.Problem.toStdString();
}

// A name planted where the socket belongs: a plain file or a socket of another user is never
// spoken to nor replaced; the running program says why it does not listen. A leftover of this
// user's (a program that ended abruptly) is replaced.
TEST(SingleInstance, PlantedNamesAreNeverUsed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to act as a second local user";
  OpenFolder folder;
  const QString file = folder.File("file.sock");
  QFile(file).open(QIODevice::WriteOnly);
  ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
  {
    app::SingleInstance instance(app::InstancePlace{file, {}});
    EXPECT_FALSE(instance.HandOver({"/a.mp4"}));
    EXPECT_FALSE(instance.Listen());
    EXPECT_TRUE(instance.Problem().contains("another user")) << instance.Problem().toStdString();
    EXPECT_TRUE(QFileInfo(file).isFile());  // left alone
  }
  // Another user's program listening there: nothing is sent to it. Also when the socket's name
  // has been handed over to this user: the peer's own user id decides.
  for (const bool chownToUs : {false, true}) {
    const QString socket = folder.File(chownToUs ? "given.sock" : "planted.sock");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const sockaddr_un address = Address(socket);
    AsNobody server([&] { return ServeOnce(address, ready[1]); });
    char byte = 0;
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    if (chownToUs)
      ASSERT_EQ(::chown(QFile::encodeName(socket).constData(), ::getuid(), ::getgid()), 0);
    app::SingleInstance instance(app::InstancePlace{socket, {}});
    EXPECT_FALSE(instance.HandOver({"/secret/a.mp4"})) << chownToUs;
    if (!chownToUs) {
      EXPECT_FALSE(instance.Listen());
      EXPECT_TRUE(instance.Problem().contains("another user"));
    }
    // The planted server took a connection (101: none) but received nothing.
    const int received = server.Wait();
    EXPECT_TRUE(received == 0 || received == 101) << received;
  }
  // A leftover socket of this user's is replaced by the new listener.
  const QString leftover = folder.File("leftover.sock");
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(leftover);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  app::SingleInstance running(app::InstancePlace{leftover, {}});
  EXPECT_TRUE(running.Listen()) << running.Problem().toStdString();
}

// The running program hears only starts of its own user: another user's client that reaches the
// socket (here it is opened to everyone on purpose) is cut off and its files never arrive, while
// this user's later start still gets through.
TEST(SingleInstance, TheServerHearsOnlyItsOwnUser) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to act as a second local user";
  OpenFolder folder;
  const QString socket = folder.File("instance.sock");
  app::SingleInstance running(app::InstancePlace{socket, {}});
  ASSERT_TRUE(running.Listen()) << running.Problem().toStdString();
  ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);
  QList<QStringList> received;
  QObject::connect(&running, &app::SingleInstance::filesReceived,
                   [&](const QStringList& files) { received << files; });
  const sockaddr_un address = Address(socket);
  AsNobody client([&] { return SendAsClient(address, "/home/victim/a.mp4\n\n"); });
  EXPECT_EQ(client.Wait(), 0);  // it did reach the socket
  QTest::qWait(300);
  EXPECT_TRUE(received.isEmpty());
  app::SingleInstance later(app::InstancePlace{socket, {}});
  ASSERT_TRUE(later.HandOver({"/mine/b.mp4"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
  EXPECT_EQ(received, QList<QStringList>{QStringList{"/mine/b.mp4"}});
}
