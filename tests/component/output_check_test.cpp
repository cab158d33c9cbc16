// Reading outputs back: what each kind of damage is reported as, the tolerance of the length
// check, and the component turning a task whose output fails into a failed task.
#include "component/output_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "component/zivavuzov.h"
#include "platform/main_thread.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
constexpr int64_t kSecond = 1000000;

std::vector<char> Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const std::string& name, const std::vector<char>& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The AVI clip with the data of every video chunk ("00dc") overwritten by zeros: the headers and
// the sound stay, no picture decodes.
std::string ZeroedVideoChunks(const TempDir& dir) {
  std::vector<char> bytes = Read(MediaFile("mpeg4_mp3.avi"));
  const std::string movi = "movi";
  auto at = std::search(bytes.begin(), bytes.end(), movi.begin(), movi.end());
  for (size_t i = static_cast<size_t>(at - bytes.begin()); i + 8 < bytes.size(); ++i) {
    if (std::string(&bytes[i], 4) != "00dc") continue;
    const uint32_t size = static_cast<uint8_t>(bytes[i + 4]) |
                          static_cast<uint8_t>(bytes[i + 5]) << 8 |
                          static_cast<uint8_t>(bytes[i + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 7])) << 24;
    for (size_t k = i + 8; k < i + 8 + size && k < bytes.size(); ++k) bytes[k] = 0;
    i += 7 + size;
  }
  const std::string name = dir.File("zeroed.avi");
  Write(name, bytes);
  return name;
}

// The first half of a file: a WAV keeps the header that gives its full length.
std::string FirstHalf(const TempDir& dir, const std::string& source) {
  std::vector<char> bytes = Read(source);
  bytes.resize(bytes.size() / 2);
  const std::string name = dir.File("half_" + fs::path(source).filename().string());
  Write(name, bytes);
  return name;
}

class OutputCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMainThread();
    LoadConversionLibraries();
  }
  TempDir dir_;
};

TEST_F(OutputCheckTest, EachDamageHasItsReason) {
  const std::string text = dir_.File("minutes.mp4");
  std::ofstream(text) << "These are the minutes of Tuesday's meeting, not a movie.\n";
  struct Case {
    std::string File;
    TOutputExpectation Expected;
    std::string Reason;  // empty: passes
  };
  const Case cases[] = {
      // mpeg4_mp3.avi: 3.04 s of pictures and sound.
      {MediaFile("mpeg4_mp3.avi"), {true, true, 3 * kSecond, false}, ""},
      {MediaFile("mpeg4_mp3.avi"), {true, true, 3'500'000, false}, ""},  // within 0.5 s
      {MediaFile("mpeg4_mp3.avi"),
       {true, true, 10 * kSecond, false},
       "输出文件校验失败: 时长 0:00:03, 源文件 0:00:10"},
      {MediaFile("mpeg4_mp3.avi"),
       {true, true, 2 * kSecond, true},
       "输出文件校验失败: 时长 0:00:03, 截取 0:00:02"},
      {MediaFile("mpeg4_mp3.avi"), {true, true, -1, false}, ""},  // length unknown: not checked
      // long60.mp4: 60 s, where 2 % (1.2 s) is more than half a second.
      {MediaFile("long60.mp4"), {true, true, 61 * kSecond, false}, ""},
      {MediaFile("long60.mp4"),
       {true, true, 62 * kSecond, false},
       "输出文件校验失败: 时长 0:01:00, 源文件 0:01:02"},
      {MediaFile("tone44k.mp3"), {true, true, -1, false}, "输出文件校验失败: 没有视频流"},
      {MediaFile("tone44k.mp3"), {false, true, -1, false}, ""},
      {MediaFile("video_only.mkv"), {true, true, -1, false}, "输出文件校验失败: 没有音频流"},
      {text, {false, true, -1, false}, "输出文件校验失败: 无法打开"},
      {dir_.File("missing.mp4"), {false, true, -1, false}, "输出文件校验失败: 无法打开"},
      {ZeroedVideoChunks(dir_), {true, true, -1, false}, "输出文件校验失败: 视频流开头无法解码"},
      {ZeroedVideoChunks(dir_), {false, true, -1, false}, ""},
      // Cut short: a WAV then says it is shorter, a Matroska file keeps the full length in its
      // header and has nothing in its last second.
      {FirstHalf(dir_, MediaFile("tone48k.wav")),
       {false, true, 3 * kSecond, false},
       "输出文件校验失败: 时长 0:00:0"},
      {FirstHalf(dir_, MediaFile("two_audio.mkv")),
       {true, true, -1, false},
       "输出文件校验失败: 结尾无法解码"},
  };
  for (const Case& c : cases) {
    const std::string reason = VerifyOutputFile(c.File, c.Expected);
    if (c.Reason.empty())
      EXPECT_EQ(reason, "") << c.File;
    else
      EXPECT_TRUE(reason.starts_with(c.Reason)) << c.File << ": " << reason;
  }
}

// The component reads every output back: a damaged source that converts into a file of the
// wrong length ends as an error with the reason, a good one finishes; without the check both
// finish.
TEST_F(OutputCheckTest, ComponentTurnsAFailedCheckIntoTheTasksError) {
  for (const bool verify : {true, false}) {
    TZIvavuZOV component;
    component.VerifyOutputs = verify;
    std::vector<TTerminateInfo> ends;
    component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) { ends.push_back(info); };
    const std::string sources[] = {MediaDir() + "/hostile/partial_download.mp4",
                                   MediaFile("mpeg4_mp3.avi")};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(component.AddTask(sources[i]), i) << component.LastErrMsg();
      TOutputOptions out;
      InitOutputOptions(out);
      out.VideoCodec = "mpeg4";
      out.AudioCodec = "aac";
      ASSERT_TRUE(component.SetOutputFile(
          i, dir_.File(std::to_string(verify) + "_" + std::to_string(i) + ".mp4"), &out))
          << component.LastErrMsg();
    }
    component.StartTask(0);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_TRUE(ends[0].Finished);
    EXPECT_EQ(ends[0].ErrorOccurred, verify);
    if (verify) {
      EXPECT_TRUE(ends[0].ErrorText.starts_with(kOutputCheckFailed)) << ends[0].ErrorText;
    }
    EXPECT_TRUE(ends[1].Finished && !ends[1].ErrorOccurred) << ends[1].ErrorText;
  }
}

// A transport stream whose times jump 30 s forward halfway holds 4 s, though it states 34: its
// conversion joins the halves and is checked against what the source holds.
TEST_F(OutputCheckTest, SourceWithATimeJumpIsCheckedAgainstWhatItHolds) {
  TZIvavuZOV component;
  std::vector<TTerminateInfo> ends;
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) { ends.push_back(info); };
  ASSERT_EQ(component.AddTask(MediaFile("ts_jump.ts")), 0) << component.LastErrMsg();
  TOutputOptions out;
  InitOutputOptions(out);
  out.VideoCodec = "mpeg4";
  out.AudioCodec = "aac";
  ASSERT_TRUE(component.SetOutputFile(0, dir_.File("jump.mp4"), &out)) << component.LastErrMsg();
  component.StartTask(0);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0].Finished && !ends[0].ErrorOccurred) << ends[0].ErrorText;
}

// A cut is checked against its own length; the expectation follows the engine's stream choice
// (an audio container of a video source expects sound only).
TEST_F(OutputCheckTest, ExpectationFollowsTheCutAndTheFormat) {
  TZIvavuZOV component;
  std::vector<TTerminateInfo> ends;
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) { ends.push_back(info); };
  TInputOptions in;
  InitInputOptions(in);
  in.StartTime = 10 * kSecond;
  ASSERT_EQ(component.AddTask(MediaFile("long60.mp4"), &in), 0) << component.LastErrMsg();
  TOutputOptions out;
  InitOutputOptions(out);
  out.RecordingTime = 5 * kSecond;
  ASSERT_TRUE(component.SetOutputFile(0, dir_.File("cut.wav"), &out)) << component.LastErrMsg();
  const auto& checks = component.Tasks().Items(0).OutputChecks;
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_FALSE(checks[0].second.Video);
  EXPECT_TRUE(checks[0].second.Audio);
  EXPECT_EQ(checks[0].second.Duration, 5 * kSecond);
  EXPECT_TRUE(checks[0].second.Cut);
  component.StartTask(0);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0].Finished && !ends[0].ErrorOccurred) << ends[0].ErrorText;

  // The same records without making the file: what the command line checks an existing one with.
  TAVProbe source;
  ASSERT_TRUE(source.Open(MediaFile("long60.mp4")));
  out.FileName = dir_.File("cut.wav");
  const auto expected = ExpectedOutput(source.Context(), in, out);
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected->Video, false);
  EXPECT_EQ(expected->Duration, 5 * kSecond);
  EXPECT_EQ(VerifyOutputFile(out.FileName, *expected), "");
  out.FileName = dir_.File("whole.mp4");
  out.RecordingTime = NoPTS;
  in.StartTime = NoPTS;
  const auto whole = ExpectedOutput(source.Context(), in, out);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->Video && whole->Audio && !whole->Cut);
  EXPECT_NEAR(static_cast<double>(whole->Duration), 60.0 * kSecond, 0.1 * kSecond);
}

}  // namespace
