// Reading outputs back: what each kind of damage is reported as, the tolerance of the length
// check, and the component turning a task whose output fails into a failed task.
#include "component/output_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "component/av_probe.h"
#include "component/zivavuzov.h"
#include "media/ff.h"
#include "platform/files.h"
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

// The source's packets copied into an MP4 (or a file of another extension), the pictures only up
// to videoEnd (µs): what another program writes when its picture coding stops while the sound
// goes on.
std::string PicturesEndAt(const TempDir& dir, const std::string& source, int64_t videoEnd,
                          const std::string& extension = ".mp4") {
  const std::string name =
      dir.File("pictures_end_" + std::to_string(videoEnd / kSecond) + extension);
  AVFormatContext* in = nullptr;
  AVFormatContext* out = nullptr;
  if (ff::avformat_open_input(&in, source.c_str(), nullptr, nullptr) < 0) return {};
  ff::avformat_find_stream_info(in, nullptr);
  ff::avformat_alloc_output_context2(&out, nullptr, nullptr, name.c_str());
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* st = ff::avformat_new_stream(out, nullptr);
    ff::avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar);
    st->codecpar->codec_tag = 0;
    st->time_base = in->streams[i]->time_base;
  }
  ff::avio_open2(&out->pb, name.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
  ff::avformat_write_header(out, nullptr);
  AVPacket* packet = ff::av_packet_alloc();
  while (ff::av_read_frame(in, packet) >= 0) {
    const AVStream* st = in->streams[packet->stream_index];
    const bool late = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                      ff::av_rescale_q(packet->dts, st->time_base, AV_TIME_BASE_Q) >= videoEnd;
    if (!late) {
      ff::av_packet_rescale_ts(packet, st->time_base, out->streams[packet->stream_index]->time_base);
      ff::av_interleaved_write_frame(out, packet);
    }
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  ff::av_write_trailer(out);
  ff::avio_closep(&out->pb);
  ff::avformat_free_context(out);
  ff::avformat_close_input(&in);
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
      // The run read 3 s from a source whose header states 1 s: as long as that passes.
      {MediaFile("mpeg4_mp3.avi"), {true, true, kSecond, false, -1, -1, 3 * kSecond}, ""},
      {MediaFile("mpeg4_mp3.avi"),
       {true, true, kSecond, false, -1, -1, 2 * kSecond},
       "输出文件校验失败: 时长 0:00:03, 源文件 0:00:01"},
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
      // A picture stream without a single packet (the muxer wrote its header only).
      {PicturesEndAt(dir_, MediaFile("mpeg4_mp3.avi"), 0, ".avi"),
       {true, true, -1, false},
       "输出文件校验失败: 视频流没有数据"},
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
      // The output holds all the source holds: the source is blamed, and no output is left.
      EXPECT_TRUE(ends[0].ErrorText.starts_with(kSourceIncomplete)) << ends[0].ErrorText;
      EXPECT_FALSE(platform::WideFileExists(dir_.File("1_0.mp4")));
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

// Each stream is held to its own length in the source: pictures that stop early while the sound
// runs on fail when the source's pictures ran to the end, and pass when they ended there too.
TEST_F(OutputCheckTest, PicturesThatStopEarlyFailUnlessTheSourcesDidToo) {
  const std::string shortPictures = PicturesEndAt(dir_, MediaFile("long60.mp4"), 10 * kSecond);
  ASSERT_FALSE(shortPictures.empty());
  TInputOptions in;
  InitInputOptions(in);
  TOutputOptions out;
  InitOutputOptions(out);
  out.FileName = dir_.File("any.mp4");
  TAVProbe whole, cut;
  ASSERT_TRUE(whole.Open(MediaFile("long60.mp4")));
  ASSERT_TRUE(cut.Open(shortPictures));
  const auto fromWhole = ExpectedOutput(whole.Context(), in, out);
  const auto fromCut = ExpectedOutput(cut.Context(), in, out);
  ASSERT_TRUE(fromWhole && fromCut);
  EXPECT_NEAR(static_cast<double>(fromCut->VideoDuration), 10.0 * kSecond, 0.1 * kSecond);
  EXPECT_GT(fromCut->AudioDuration, 59 * kSecond);
  EXPECT_EQ(VerifyOutputFile(shortPictures, *fromWhole),
            "输出文件校验失败: 视频流结尾无法解码 (数据止于 0:00:10)");
  EXPECT_EQ(VerifyOutputFile(shortPictures, *fromCut), "");
  EXPECT_EQ(VerifyOutputFile(MediaFile("long60.mp4"), *fromWhole), "");

  // Pictures that stop 1.5 s before the sound in the source too: a camera's clip whose sound runs
  // on after its pictures.
  const std::string earlyEnd = PicturesEndAt(dir_, MediaFile("long60.mp4"), 58'500'000);
  ASSERT_TRUE(cut.Open(earlyEnd));
  const auto fromEarlyEnd = ExpectedOutput(cut.Context(), in, out);
  ASSERT_TRUE(fromEarlyEnd);
  EXPECT_EQ(VerifyOutputFile(earlyEnd, *fromEarlyEnd), "");
}

}  // namespace
