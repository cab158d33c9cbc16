// Sources that never answer: a named pipe is refused before anything waits on it, and a network
// source that takes the connection and sends nothing ends the opening after the quiet time, in the
// probe and when a task is added.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "component/av_probe.h"
#include "component/zivavuzov.h"
#include "test_support.h"

namespace {

// A TCP port on this machine that takes connections and never answers.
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

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace

TEST(OddSources, APipeIsRefusedAtOnceAndASilentSourceAfterTheQuietTime) {
  LoadConversionLibraries();
  TempDir dir;
  const std::string pipe = dir.File("pipe.mp4");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  SilentServer server;
  struct Case {
    std::string Name;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {pipe, "这是一个命名管道，不是文件: " + pipe},
      {server.Url(), "打开源文件超时（15 秒内没有读到数据）：" + server.Url()},
  };
  TZIvavuZOV component;
  for (const Case& c : cases) {
    TAVProbe probe;
    EXPECT_FALSE(probe.Open(c.Name));
    EXPECT_EQ(probe.LastErrMsg(), c.Message);
    EXPECT_EQ(component.AddTask(c.Name), -1);
    EXPECT_EQ(component.LastErrMsg(), c.Message);
  }
  EXPECT_EQ(component.TaskCount(), 0);
  // A file still opens.
  TAVProbe probe;
  EXPECT_TRUE(probe.Open(MediaFile("tone48k.wav"))) << probe.LastErrMsg();
}
