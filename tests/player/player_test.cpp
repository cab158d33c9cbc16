// The preview player on real clips: real threads, the dummy sound driver (set by the test
// support), pictures into the in-memory output.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "frame_pattern.h"
#include "platform/main_thread.h"
#include "player/rerureda.h"
#include "player/sound.h"
#include "player/video_output.h"
#include "test_support.h"

using namespace player;
using namespace std::chrono_literals;

namespace {

class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::SetMainThread(); }

  void SetUp() override {
    ASSERT_TRUE(Player.LoadAVLib("")) << Player.LastErrMsg();
    Player.OnState = [this](TCustomPlayer*, TPlayState state) { States.push_back(state); };
    Player.OnPosition = [this](TCustomPlayer*, int64_t pts) { Positions.push_back(pts); };
    Player.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int width, int height, int&,
                               int&) {
      Duration = duration;
      FrameWidth = width;
      FrameHeight = height;
    };
  }

  // Waits on the main thread (running the player's deliveries) for at most 20 s.
  static bool WaitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = 20000ms) {
    return platform::WaitWhileDraining(done, 5ms, timeout);
  }
  int Count(TPlayState state) const {
    return static_cast<int>(std::count(States.begin(), States.end(), state));
  }
  bool Saw(TPlayState state) const { return Count(state) > 0; }
  // The frame number of the picture the player shows now, read from CurrentFrame.
  int ShownFrameNumber(int64_t* pts = nullptr) {
    int64_t p = -1;
    const TBitmap& bitmap = Player.CurrentFrame(p);
    if (pts) *pts = p;
    if (bitmap.Empty()) return -1;
    return ReadFrameNumber(bitmap.Bits() + 1, bitmap.BytesPerLine(), bitmap.Width(),
                           bitmap.Height(), 3);
  }

  TMemoryVideoOutput Output{{313, 190}};
  TRERureda Player;
  std::vector<TPlayState> States;
  std::vector<int64_t> Positions;
  int64_t Duration = -2;
  int FrameWidth = -2;
  int FrameHeight = -2;
};

TEST_F(PlayerTest, WithoutAFileNothingIsShownAndOperationsDoNothing) {
  int64_t pts = 0;
  EXPECT_TRUE(Player.CurrentFrame(pts).Empty());
  EXPECT_EQ(pts, -1);
  Player.Pause();
  Player.Seek(0, true, 1000000);
  Player.Stop(true);
  EXPECT_FALSE(Player.Playing());
  EXPECT_EQ(Player.MasterClock(), -1);
  EXPECT_STREQ(TCustomPlayer::Version(), "2.3");
}

TEST_F(PlayerTest, PausedOpenShowsTheFirstPictureThenAnnouncesPause) {
  ASSERT_TRUE(Player.Open(MediaFile("h264_aac.mp4"), &Output, true)) << Player.LastErrMsg();
  EXPECT_EQ(FrameWidth, 320);
  EXPECT_EQ(FrameHeight, 240);
  EXPECT_NEAR(static_cast<double>(Duration), 3e6, 1e5);
  ASSERT_TRUE(WaitFor([&] { return Saw(psPause) && Output.Pictures() > 0; }));
  // psPlay may be replaced in the event ring by psPause when both wait there.
  EXPECT_EQ(States.back(), psPause);
  EXPECT_EQ(Player.CurrentState(), psPause);
  EXPECT_TRUE(Player.Paused());
  int64_t pts = -1;
  const int first = ShownFrameNumber(&pts);
  EXPECT_GE(first, 0);  // -1: nothing is shown
  EXPECT_LE(first, 1);
  EXPECT_GE(pts, 0);
  EXPECT_LT(pts, 100000);
  // The picture sits in the middle of the 313x190 area at the stream's 4:3 aspect.
  TMemoryVideoOutput::TState state = Output.Snapshot();
  EXPECT_EQ(state.LastDestination, (TOutputRect{30, 0, 252, 190}));
  EXPECT_EQ(Output.PixelAt(5, 100), 0x000000u);
  // Paused stays paused: beyond what the two-picture queue already held, nothing more shows.
  int shown = Output.Pictures();
  WaitFor([] { return false; }, 300ms);
  EXPECT_LE(Output.Pictures() - shown, 2);
  Player.Stop(true);
  // The stop's announcement comes from the event thread, which may still be delivering it.
  EXPECT_TRUE(WaitFor([&] { return !States.empty() && States.back() == psStop; }, 5000ms));
  EXPECT_FALSE(Player.Playing());
}

TEST_F(PlayerTest, SeekWhilePausedShowsThePictureAtTheNewPosition) {
  ASSERT_TRUE(Player.Open(MediaFile("h264_aac.mp4"), &Output, true)) << Player.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return Saw(psPause); }));
  // The clip has a key frame every 12 pictures (25 fps): 2 s lands on picture 48.
  Player.Seek(0, true, 2000000);
  ASSERT_TRUE(WaitFor([&] { return ShownFrameNumber() >= 48; }));
  int64_t pts = -1;
  EXPECT_EQ(ShownFrameNumber(&pts), 48);
  EXPECT_NEAR(static_cast<double>(pts), 1.92e6, 1e5);
  EXPECT_TRUE(Player.Paused());
  // Back to the start lands on the first key frame.
  Player.Seek(0, true, 0);
  ASSERT_TRUE(WaitFor([&] { return ShownFrameNumber() == 0; }));
  EXPECT_TRUE(Player.Paused());
}

TEST_F(PlayerTest, TheEndIsAnnouncedOnceAndTheLastPictureStays) {
  ASSERT_TRUE(Player.Open(MediaFile("h264_aac.mp4"), &Output)) << Player.LastErrMsg();
  Player.Seek(0, true, 2500000);
  ASSERT_TRUE(WaitFor([&] { return Saw(psEnd); }));
  WaitFor([] { return false; }, 300ms);
  EXPECT_EQ(Count(psEnd), 1);
  EXPECT_GE(ShownFrameNumber(), 70);  // the clip's last picture is 74
  ASSERT_FALSE(Positions.empty());
  EXPECT_NEAR(static_cast<double>(Positions.back()), 3e6, 1.5e5);
  // Positions are reported only when they moved by more than 10 ms.
  for (size_t i = 1; i < Positions.size(); ++i)
    EXPECT_GT(std::llabs(Positions[i] - Positions[i - 1]), 10000) << i;
  // Still open: seeking back plays again.
  Player.Seek(0, true, 0);
  EXPECT_TRUE(Player.Playing());
}

TEST_F(PlayerTest, AudioOnlyDrawsTheWaveform) {
  ASSERT_TRUE(Player.Open(MediaFile("tone48k.wav"), &Output)) << Player.LastErrMsg();
  EXPECT_EQ(FrameWidth, -1);
  EXPECT_EQ(FrameHeight, -1);
  ASSERT_TRUE(WaitFor([&] { return Output.Snapshot().LineDrawings > 3 && Positions.size() > 3; }));
  TMemoryVideoOutput::TState state = Output.Snapshot();
  EXPECT_EQ(state.Pictures, 0);
  // White lines on black, and the separator between the two channels' bands.
  int white = static_cast<int>(std::count(state.Pixels.begin(), state.Pixels.end(), 0xFFFFFFFFu));
  EXPECT_GT(white, 313);
  for (int x = 0; x < 313; x += 50) EXPECT_EQ(Output.PixelAt(x, 95), 0xFFFFFFu) << x;
  EXPECT_TRUE(Player.CurrentFrame().Empty());
}

TEST_F(PlayerTest, DisableDisplayShowsNothing) {
  Player.DisableDisplay = true;
  ASSERT_TRUE(Player.Open(MediaFile("h264_aac.mp4"), &Output)) << Player.LastErrMsg();
  EXPECT_EQ(FrameWidth, -1);  // no video stream is chosen
  ASSERT_TRUE(WaitFor([&] { return Positions.size() > 3; }));
  TMemoryVideoOutput::TState state = Output.Snapshot();
  EXPECT_EQ(state.Pictures + state.Presents + state.LineDrawings + state.Opens, 0);
}

TEST_F(PlayerTest, MuteAndVolumeAreClampedAndPlaybackGoesOn) {
  Player.SetAudioVolume(500);
  EXPECT_EQ(Player.AudioVolume(), 128);
  Player.SetAudioVolume(-3);
  EXPECT_EQ(Player.AudioVolume(), 0);
  Player.SetMute(true);
  ASSERT_TRUE(Player.Open(MediaFile("tone48k.wav"), nullptr)) << Player.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return Player.MasterClock() > 200000; }));
}

TEST_F(PlayerTest, OpeningASecondFileReplacesTheFirst) {
  ASSERT_TRUE(Player.Open(MediaFile("h264_aac.mp4"), &Output)) << Player.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return Output.Pictures() > 2; }));
  ASSERT_TRUE(Player.Open(MediaFile("video_only.mkv"), &Output, true)) << Player.LastErrMsg();
  // The first file's stop comes from its own event thread, which may deliver it after the second
  // file's pause.
  ASSERT_TRUE(WaitFor([&] { return Saw(psPause) && ShownFrameNumber() == 0 && Saw(psStop); }));
  WaitFor([] { return false; }, 100ms);
  EXPECT_EQ(Count(psStop), 1);
  EXPECT_EQ(Player.FileName(), MediaFile("video_only.mkv"));
}

TEST_F(PlayerTest, StopFromAnEventHandlerDoesNotDeadlock) {
  Player.OnPosition = [this](TCustomPlayer* sender, int64_t pts) {
    Positions.push_back(pts);
    if (Positions.size() == 3) sender->Stop(true);
  };
  ASSERT_TRUE(Player.Open(MediaFile("h264_aac.mp4"), &Output)) << Player.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return Saw(psStop); }));
  EXPECT_FALSE(Player.Playing());
}

TEST_F(PlayerTest, HookSeesEveryPictureAndItsDrawingIsShown) {
  std::atomic<int> hooked{0};
  Player.Hook = true;
  Player.OnHook = [&](TCustomPlayer*, TBitmap& bitmap, int64_t) {
    ++hooked;
    for (int y = 0; y < bitmap.Height(); ++y) std::fill_n(bitmap.ScanLine(y), 30, 0xFF);
  };
  ASSERT_TRUE(Player.Open(MediaFile("h264_aac.mp4"), &Output, true)) << Player.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return Saw(psPause) && Output.Pictures() > 0; }));
  EXPECT_GE(hooked.load(), 2);
  // The left 10 pixels of the picture were painted white by the hook.
  EXPECT_GE(Output.PixelAt(31, 150) & 0xF0F0F0u, 0xF0F0F0u);
}

TEST_F(PlayerTest, LocalNamesWithAColonOpenAsFiles) {
  TempDir dir;
  std::filesystem::copy_file(MediaFile("h264_aac.mp4"), dir.File("10:30:00.mp4"));
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  bool opened = Player.Open("10:30:00.mp4", &Output, true);
  std::filesystem::current_path(previous);
  ASSERT_TRUE(opened) << Player.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return Saw(psPause); }));
}

// Files that are not media, or damaged ones: a clear message naming the file, or a playback of
// what is left that reaches its end; never a crash or a hang.
TEST_F(PlayerTest, HostileFiles) {
  TempDir dir;
  std::string clip;
  {
    std::ifstream in(MediaFile("h264_aac.mp4"), std::ios::binary);
    clip.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string mpeg;
  {
    std::ifstream in(MediaFile("pal_mpeg2.mpg"), std::ios::binary);
    mpeg.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string damaged = mpeg;
  for (size_t i = damaged.size() / 3; i < damaged.size(); i += 97)
    damaged[i] = static_cast<char>(i * 31);
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Message;  // what Open says after the file's name, or null when what is left plays
  };
  const char* const invalid = "Invalid data found when processing input";
  const TCase cases[] = {
      {"empty.mp4", "", invalid},
      {"text.avi", std::string(3000, 'x'), invalid},
      // The index of this MP4 follows its pictures: half of the file has none.
      {"truncated.mp4", clip.substr(0, clip.size() / 2), invalid},
      {"damaged.mpg", damaged, nullptr},
      {"cut.mpg", mpeg.substr(0, mpeg.size() / 2), nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(dir.File(c.Name), std::ios::binary) << c.Bytes;
    States.clear();
    const bool opened = Player.Open(dir.File(c.Name), &Output);
    if (c.Message) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(Player.LastErrMsg(), dir.File(c.Name) + ": " + c.Message);
    } else {
      ASSERT_TRUE(opened) << Player.LastErrMsg();
      EXPECT_TRUE(WaitFor([&] { return Saw(psEnd); }, 10000ms)) << "the playback never ended";
      Player.Stop(true);
      // The stop's announcement is delivered by the event thread, which may still be on its way.
      EXPECT_TRUE(WaitFor([&] { return Saw(psStop); }, 5000ms));
    }
    EXPECT_FALSE(Player.Playing());
  }
  EXPECT_FALSE(Player.Open(dir.File("missing.mp4"), &Output));
  EXPECT_EQ(Player.LastErrMsg(), dir.File("missing.mp4") + ": No such file or directory");
}

// A server that answers one request with a body and then holds the connection open without
// sending more: the player's read of what follows blocks until the connection closes.
class TStallingServer {
 public:
  explicit TStallingServer(std::string body) : Body_(std::move(body)) {
    Socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(Socket_, reinterpret_cast<sockaddr*>(&address), &length);
    Port_ = ntohs(address.sin_port);
    listen(Socket_, 4);
    Thread_ = std::thread([this] {
      int client = accept(Socket_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[1024];
      ssize_t got = 0;
      while (request.find("\r\n\r\n") == std::string::npos &&
             (got = read(client, buffer, sizeof buffer)) > 0)
        request.append(buffer, static_cast<size_t>(got));
      const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: video/mpeg\r\n\r\n";
      const bool sent =
          write(client, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
          write(client, Body_.data(), Body_.size()) == static_cast<ssize_t>(Body_.size());
      std::unique_lock guard(Lock_);
      Request_ = request;
      Client_ = sent ? client : -1;
      Done_.wait(guard, [this] { return Stop_; });
      close(client);
    });
  }
  ~TStallingServer() {
    {
      std::lock_guard guard(Lock_);
      Stop_ = true;
    }
    Done_.notify_all();
    shutdown(Socket_, SHUT_RDWR);
    close(Socket_);
    Thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port_) + "/clip.mpg"; }
  // The request line the server answered ("" before the request came).
  std::string RequestLine() {
    std::lock_guard guard(Lock_);
    return Request_.substr(0, Request_.find("\r\n"));
  }
  // Whether the whole body was sent and taken in by the other end, and the connection is held.
  bool HoldingWithAllTaken() {
    std::lock_guard guard(Lock_);
    int unsent = -1;
    return Client_ >= 0 && ioctl(Client_, SIOCOUTQ, &unsent) == 0 && unsent == 0;
  }

 private:
  std::string Body_;
  int Socket_ = -1;
  int Port_ = 0;
  std::thread Thread_;
  std::mutex Lock_;
  std::condition_variable Done_;
  bool Stop_ = false;
  std::string Request_;
  int Client_ = -1;
};

TEST_F(PlayerTest, StopEndsABlockedRead) {
  std::string mpeg;
  {
    std::ifstream in(MediaFile("pal_mpeg2.mpg"), std::ios::binary);
    mpeg.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Four copies in a row: enough for the stream information, then the connection stalls.
  TStallingServer server(mpeg + mpeg + mpeg + mpeg);
  ASSERT_TRUE(Player.Open(server.Url(), &Output)) << Player.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return Output.Pictures() > 0; }));
  // The server answered the player's request, the player took in all of it, and the connection
  // is held open: the player's next read waits for data that never comes.
  EXPECT_EQ(server.RequestLine(), "GET /clip.mpg HTTP/1.1");
  ASSERT_TRUE(WaitFor([&] { return server.HoldingWithAllTaken(); }, 10000ms));
  WaitFor([] { return false; }, 300ms);  // the demuxer reaches the read
  auto start = std::chrono::steady_clock::now();
  Player.Stop(true);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(Player.Playing());
  // The stop's announcement is delivered by the event thread, which may still be on its way.
  EXPECT_TRUE(WaitFor([&] { return Saw(psStop); }, 5000ms));
  // A read the stop could not end would wait for the server for good; the stop interrupts it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  EXPECT_LT(took, 5s);
#else
  EXPECT_LT(took, 2s);
#endif
}

TEST(PlayerSound, PlaysAWaveFileOnItsOwnDevice) {
  TRERureda loader;
  ASSERT_TRUE(loader.LoadAVLib(""));
  std::string error;
  EXPECT_TRUE(PlayWaveFile(MediaFile("tone48k.wav"), &error)) << error;
  EXPECT_FALSE(PlayWaveFile(MediaFile("missing.wav"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
