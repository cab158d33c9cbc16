// Sources that are not files are named before anything opens them; the opening of a source that
// never answers ends after the quiet time.
#include "media/source_check.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "media/ff.h"
#include "media/open_deadline.h"
#include "media/wide_name.h"
#include "test_support.h"

namespace {

// A TCP port on this machine that takes connections (the kernel completes them) and never
// answers; closed with the object.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mp4"; }
  bool Ok() const { return port_ != 0; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace

TEST(SourceCheck, NamesWhatIsNotAFile) {
  TempDir dir;
  const std::string regular = dir.File("clip.mp4"), pipe = dir.File("pipe.mp4"),
                    socket = dir.File("socket.mp4"), folder = dir.File("folder.mp4"),
                    toPipe = dir.File("link-to-pipe.mp4"), toFile = dir.File("link-to-file.mp4"),
                    wide = dir.File("管道.mp4");
  std::ofstream(regular) << "x";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(wide.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(pipe, toPipe);
  std::filesystem::create_symlink(regular, toFile);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string Name;
    std::string Reason;
  };
  const std::vector<Case> cases = {
      {regular, ""},
      {toFile, ""},
      {dir.File("missing.mp4"), ""},  // its open says so
      {"http://example.invalid/clip.mp4", ""},
      {"rtp://127.0.0.1:1234", ""},
      {pipe, "这是一个命名管道，不是文件"},
      {toPipe, "这是一个命名管道，不是文件"},
      {wide, "这是一个命名管道，不是文件"},
      {std::string(UnicodeUrlPrefix) + pipe, "这是一个命名管道，不是文件"},
      {"file:" + pipe, "这是一个命名管道，不是文件"},
      {"/dev/null", "这是一个设备，不是文件"},
      {socket, "这是一个套接字，不是文件"},
      {folder, "这是一个文件夹，不是文件"},
  };
  for (const Case& c : cases) EXPECT_EQ(NotAFileReason(c.Name), c.Reason) << c.Name;
  ::close(fd);
}

// A source that takes the connection and never sends: the opening ends once nothing arrived for
// the quiet time, with the deadline's message; a stop request ends it at once.
TEST(OpenDeadline, AnOpeningThatHearsNothingEnds) {
  LoadConversionLibraries();
  SilentServer server;
  ASSERT_TRUE(server.Ok());
  for (const bool stop : {false, true}) {
    std::atomic<bool> stopFlag{stop};
    TOpenDeadline deadline;
    AVFormatContext* context = ff::avformat_alloc_context();
    deadline.Attach(context, &stopFlag);
    deadline.Arm(std::chrono::milliseconds(1000));
    const int rc = OpenLibraryInput(&context, server.Url(), nullptr, nullptr);
    deadline.Disarm();
    EXPECT_LT(rc, 0);
    EXPECT_EQ(deadline.Expired(), !stop);
    if (rc >= 0) CloseLibraryInput(&context);
  }
  TOpenDeadline deadline;
  deadline.Arm();
  EXPECT_NE(deadline.Message("/a/clip.mp4").find("/a/clip.mp4"), std::string::npos);
}
