/*
 * Tests the component layer that turns option records into engine settings: the parser for extra
 * option lines, the defaults list built from an output record, the reset of records to their unset
 * values, and timestamp conversion with a standard-time bias. The fixture adds one task for a clip
 * with one output and hands back that task's engine. Tests can then inspect its encoders, options
 * and metadata, or run it inline through StartTask and check the written file. Tests that loop
 * over cases call ClearTasks first, so that each case's task lands at index 0 as AddOutput
 * expects.
 */
#include "component/task_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "component/zivavuzov.h"
#include "media/ff.h"
#include "output_probe.h"
#include "platform/main_thread.h"
#include "test_support.h"

namespace {

using namespace outputprobe;

// Largest absolute sample of the first stream of a 16-bit PCM file.
int PeakOfPcmFile(const std::string& name) {
  // The context starts null so that avformat_open_input allocates it. A failed open returns -1,
  // which can never be a real peak because peaks are never negative.
  AVFormatContext* ctx = nullptr;
  if (ff::avformat_open_input(&ctx, name.c_str(), nullptr, nullptr) < 0) return -1;
  int peak = 0;
  AVPacket* packet = ff::av_packet_alloc();
  while (ff::av_read_frame(ctx, packet) >= 0) {
    // Payloads are taken as raw 16-bit samples without decoding, so the result is only meaningful
    // for PCM files. A trailing odd byte is dropped by the size / 2 bound, and int{} widens each
    // sample before std::abs.
    const auto* samples = reinterpret_cast<const int16_t*>(packet->data);
    for (int i = 0; i < packet->size / 2; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    // Unreferencing each packet before the next read keeps payloads from piling up, and the packet
    // and context are freed once reading ends.
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  ff::avformat_close_input(&ctx);
  return peak;
}

class TaskOptionsTest : public ::testing::Test {
 protected:
  // Runs before every test body, so the thread is registered as main and the libraries are loaded
  // before a test uses the component.
  void SetUp() override {
    platform::SetMainThread();
    LoadConversionLibraries();
  }

  // A component with one task on the clip and one output made from the record; the task's
  // engine is returned for inspection (null when the output was refused).
  const TFFmpeg* AddOutput(const std::string& clip, const std::string& outName,
                           const TOutputOptions& out, const TInputOptions* in = nullptr) {
    // AddTask returns the new task's index, or a negative value on failure. The check against 0
    // requires an empty component, which is why looping tests call ClearTasks first.
    const int index = Component.AddTask(MediaFile(clip), in);
    EXPECT_EQ(index, 0) << Component.LastErrMsg();
    if (index < 0) return nullptr;
    // A refused output yields null and leaves the reason in LastErrMsg for the caller's assertion.
    if (!Component.SetOutputFile(index, Dir.File(outName), &out)) return nullptr;
    return &Component.Tasks().Items(index);
  }

  // Runs the component's tasks inline; true when every task finished.
  bool RunInline() {
    bool ok = true;
    // The handler is replaced on each run. Reports with a negative TaskIndex do not change the
    // result but still fail the test if they carry an error, and ok is read right after StartTask
    // returns.
    Component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) {
      if (info.TaskIndex >= 0) ok &= info.Finished && !info.ErrorOccurred;
      EXPECT_FALSE(info.ErrorOccurred) << info.ErrorText;
    };
    // Only task 0 is started, because every fixture test puts its single task there.
    Component.StartTask(0);
    return ok;
  }

  TempDir Dir;
  TZIvavuZOV Component;
};

}  // namespace

// Lines are split at the exact "<CRLF>" marker, at \r\n, and at a lone \r or \n, and empty lines
// are dropped. Each line is trimmed at both ends. Names are lower-cased while values keep their
// case. Only the first '=' splits, so "metadata=title=A b" keeps "title=A b" as its value. A line
// without '=' gets an empty value, as "deinterlace" does.
TEST(TaskOptionRecords, ExtraOptionLines) {
  const struct {
    const char* Text;
    std::vector<std::pair<std::string, std::string>> Lines;
  } cases[] = {
      {"", {}},
      {"  acodec=mp2  ", {{"acodec", "mp2"}}},
      {"VCodec=MPEG4<CRLF>newaudio=\r\nB=1000\rdeinterlace",
       {{"vcodec", "MPEG4"}, {"newaudio", ""}, {"b", "1000"}, {"deinterlace", ""}}},
      {"metadata=title=A b", {{"metadata", "title=A b"}}},
      {"a=1<crlf>b=2", {{"a", "1<crlf>b=2"}}},  // the marker is case-sensitive
      {"a=1\n\nb= x ", {{"a", "1"}, {"b", " x"}}},
  };
  for (const auto& c : cases) {
    const std::vector<TExtOption> lines = ParseExtOptions(c.Text);
    // ASSERT stops a case before indexing past the shorter list, and streaming the text names the
    // failing case.
    ASSERT_EQ(lines.size(), c.Lines.size()) << c.Text;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].Name, c.Lines[i].first) << c.Text;
      EXPECT_EQ(lines[i].Value, c.Lines[i].second) << c.Text;
    }
  }
}

// The expected list shows the rules. The record's VideoCodec gives def_vcodec even though a vcodec
// line follows. The first acodec line also gives def_acodec. Each codec line is kept in order as
// its own entry. vfilters becomes both def_vf and vf. The newaudio, empty vpre and b lines add
// nothing.
TEST(TaskOptionRecords, DefaultsListKeepsPerStreamValuesInOrder) {
  TOutputOptions out;
  out.VideoCodec = "mpeg4";
  out.ExtOptions = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=ac3<CRLF>newaudio=<CRLF>vcodec=h263<CRLF>"
                   "vfilters=hflip<CRLF>vpre=<CRLF>b=100";
  const TOptionDefaults expected = {{"def_vcodec", "mpeg4"}, {"def_acodec", "mp2"},
                                    {"acodec", "mp2"},       {"acodec", "ac3"},
                                    {"vcodec", "h263"},      {"def_vf", "hflip"},
                                    {"vf", "hflip"}};
  EXPECT_EQ(BuildOptionDefaults(out), expected);
}

// Every field set here is reset to its unset value: -1 for the volume and timestamp, empty
// strings, and NoPTS for the start. FallbackNorm and VideoSync, which were never set, are checked
// for their initial values.
TEST(TaskOptionRecords, InitRestoresUnsetValues) {
  TOutputOptions out;
  out.AudioVolume = 0;
  out.VideoCodec = "mpeg4";
  out.Metadata.Title = "t";
  out.Metadata.Timestamp = 0;
  out.StartTime = 5;
  InitOutputOptions(out);
  EXPECT_EQ(out.AudioVolume, -1);
  EXPECT_TRUE(out.VideoCodec.empty());
  EXPECT_TRUE(out.Metadata.Title.empty());
  EXPECT_EQ(out.Metadata.Timestamp, -1.0);
  EXPECT_EQ(out.StartTime, NoPTS);
  EXPECT_EQ(out.FallbackNorm, 1);
  EXPECT_EQ(out.VideoSync, -1);

  TInputOptions in;
  in.ProgramID = 3;
  in.FileName = "x";
  InitInputOptions(in);
  EXPECT_EQ(in.ProgramID, -1);
  EXPECT_TRUE(in.FileName.empty());
  EXPECT_EQ(in.StartTime, NoPTS);
}

// The day count 25569.0 maps to Unix time 0, and the bias in minutes is added to local time. For
// example, 25569.5 is half a day, 43200 s, and with bias -480 it becomes 43200 - 28800 = 14400.
// For the last case, (40330 - 25569) × 86400 = 1275350400, plus 300 × 60 gives 1275368400.
TEST(TaskOptionRecords, TimestampConversionUsesStandardBias) {
  EXPECT_EQ(DateTimeToUnixTime(25569.0, 0), 0);
  EXPECT_EQ(DateTimeToUnixTime(25569.5, 0), 43200);
  // 12:00 local in UTC+8 (bias -480) is 04:00 UTC.
  EXPECT_EQ(DateTimeToUnixTime(25569.5, -480), 14400);
  // 2010-06-01 00:00 local in UTC-5 (bias 300).
  EXPECT_EQ(DateTimeToUnixTime(40330.0, 300), 1275368400);

  setenv("TZ", "EST5EDT", 1);
  EXPECT_EQ(LocalStandardBias(), 300);  // daylight saving is not applied
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(LocalStandardBias(), 0);
  // Removing TZ and calling tzset reloads the process's own zone, so later tests do not run in the
  // zones set above.
  unsetenv("TZ");
  tzset();
}

// Each newaudio line adds a stream that takes the acodec set before it, and stream 0 takes the
// default from the first acodec. That gives mp2, mp2 (the first newaudio, after acodec=mp2) and
// ac3 (the second, after acodec=ac3).
TEST_F(TaskOptionsTest, ExtraAudioStreamsTakeTheirCodecsInOrder) {
  TOutputOptions out;
  out.ExtOptions = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=ac3<CRLF>newaudio=";
  const TFFmpeg* task = AddOutput("tone48k.wav", "three.mkv", out);
  ASSERT_TRUE(task) << Component.LastErrMsg();
  const TOutputFile& file = task->OutputFiles.at(0);
  ASSERT_EQ(file.Encoders.size(), 3u);
  EXPECT_EQ(file.Encoders[0]->codec_id, AV_CODEC_ID_MP2);
  EXPECT_EQ(file.Encoders[1]->codec_id, AV_CODEC_ID_MP2);
  EXPECT_EQ(file.Encoders[2]->codec_id, AV_CODEC_ID_AC3);

  // The written file must hold the same three codecs in the same order, each with at least one
  // packet.
  ASSERT_TRUE(RunInline());
  const TFileSummary summary = SummariseFile(Dir.File("three.mkv"));
  ASSERT_EQ(summary.Streams.size(), 3u);
  EXPECT_EQ(summary.Streams[0].Codec, AV_CODEC_ID_MP2);
  EXPECT_EQ(summary.Streams[1].Codec, AV_CODEC_ID_MP2);
  EXPECT_EQ(summary.Streams[2].Codec, AV_CODEC_ID_AC3);
  for (const TStreamSummary& s : summary.Streams) EXPECT_GT(s.Packets, 0);
}

// As the expectations show, this target and norm select the dvd muxer, a 720x576 MPEG-2 picture
// with a 9000000 maximum rate, and 48 kHz AC3. The explicit VideoBitrate is kept rather than
// replaced by the target's rate.
TEST_F(TaskOptionsTest, DvdTargetWithExplicitBitRate) {
  TOutputOptions out;
  out.TargetType = 3;
  out.TargetNorm = 1;
  out.VideoBitrate = 4000000;
  out.RecordingTime = 1000000;
  const TFFmpeg* task = AddOutput("mpeg4_mp3.avi", "disc.vob", out);
  ASSERT_TRUE(task) << Component.LastErrMsg();
  const TOutputFile& file = task->OutputFiles.at(0);
  EXPECT_STREQ(file.Ctx->oformat->name, "dvd");
  ASSERT_EQ(file.Encoders.size(), 2u);
  // The encoder order is not assumed, so video and audio are told apart by codec_type.
  const AVCodecContext* video = file.Encoders[0]->codec_type == AVMEDIA_TYPE_VIDEO
                                    ? file.Encoders[0]
                                    : file.Encoders[1];
  const AVCodecContext* audio = video == file.Encoders[0] ? file.Encoders[1] : file.Encoders[0];
  EXPECT_EQ(video->codec_id, AV_CODEC_ID_MPEG2VIDEO);
  EXPECT_EQ(video->bit_rate, 4000000);
  EXPECT_EQ(video->rc_max_rate, 9000000);
  EXPECT_EQ(video->width, 720);
  EXPECT_EQ(video->height, 576);
  EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AC3);
  EXPECT_EQ(audio->sample_rate, 48000);

  ASSERT_TRUE(RunInline());
  const TFileSummary summary = SummariseFile(Dir.File("disc.vob"));
  ASSERT_TRUE(summary.Opened);
  // The file written through the dvd muxer probes back as "mpeg".
  EXPECT_EQ(summary.Format, "mpeg");
  bool sawVideo = false;
  for (const TStreamSummary& s : summary.Streams) {
    if (s.Type != AVMEDIA_TYPE_VIDEO) continue;
    sawVideo = true;
    EXPECT_EQ(s.Codec, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_GT(s.Packets, 20);
  }
  EXPECT_TRUE(sawVideo);
}

// An unset volume (-1) reaches the engine as 256, while 0 stays 0. The peak of the written PCM
// then separates silence (0) from the kept tone (above 15000).
TEST_F(TaskOptionsTest, VolumeZeroSilencesAndUnsetKeepsTheTone) {
  for (const int volume : {0, -1}) {
    SCOPED_TRACE(volume);
    TZIvavuZOV& c = Component;
    c.ClearTasks();
    TOutputOptions out;
    out.AudioVolume = volume;
    out.RecordingTime = 500000;
    const std::string name = "vol" + std::to_string(volume) + ".wav";
    ASSERT_TRUE(AddOutput("tone48k.wav", name, out)) << c.LastErrMsg();
    EXPECT_EQ(c.Tasks().Items(0).Opt.AudioVolume, volume == 0 ? 0 : 256);
    ASSERT_TRUE(RunInline());
    const int peak = PeakOfPcmFile(Dir.File(name));
    if (volume == 0)
      EXPECT_EQ(peak, 0);
    else
      EXPECT_GT(peak, 15000);  // the clip's tone is at half of full scale
  }
}

// Output-only lines on the input record are ignored. The output's vfilters line reaches
// Opt.VFilters. A Timestamp of 0 makes the engine stamp the time at AddOutput, which is why before
// is captured first. Year is written as text, Track 0 writes no entry, and the UTF-8 title passes
// through unchanged.
TEST_F(TaskOptionsTest, FieldsReachTheEngine) {
  TInputOptions in;
  in.ExtOptions = "newvideo=<CRLF>vf=hflip";  // output-only lines are ignored on an input
  TOutputOptions out;
  out.AudioCodec = "mp2";
  out.AudioBitrate = 128000;
  out.ExtOptions = "vfilters=hflip";
  out.Metadata.Timestamp = 0;
  out.Metadata.Title = "标题";
  out.Metadata.Year = 2010;
  out.Metadata.Track = 0;
  const int64_t before = std::time(nullptr);
  const TFFmpeg* task = AddOutput("mpeg4_mp3.avi", "fields.mkv", out, &in);
  ASSERT_TRUE(task) << Component.LastErrMsg();
  EXPECT_EQ(task->Opt.VFilters, "hflip");
  EXPECT_GE(task->Opt.RecTimestamp, before);
  EXPECT_LE(task->Opt.RecTimestamp, std::time(nullptr));
  const AVDictionary* meta = task->OutputFiles.at(0).Ctx->metadata;
  const auto entry = [&](const char* key) {
    const AVDictionaryEntry* e = ff::av_dict_get(meta, key, nullptr, 0);
    return e ? std::string(e->value) : std::string("<none>");
  };
  EXPECT_EQ(entry("title"), "标题");
  EXPECT_EQ(entry("year"), "2010");
  EXPECT_EQ(entry("track"), "<none>");
  const TOutputFile& file = task->OutputFiles.at(0);
  bool sawAudio = false;
  for (const AVCodecContext* enc : file.Encoders) {
    if (enc->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    sawAudio = true;
    EXPECT_EQ(enc->codec_id, AV_CODEC_ID_MP2);
    EXPECT_EQ(enc->bit_rate, 128000);
  }
  EXPECT_TRUE(sawAudio);
}

// With only unset values the engine keeps its own defaults: no timestamp, volume 256, start 0, no
// filters, and the format taken from the ".avi" extension.
TEST_F(TaskOptionsTest, UnsetRecordsChangeNothing) {
  TOutputOptions out;
  out.AudioBitrate = 0;  // ignored like every unset value
  const TFFmpeg* task = AddOutput("mpeg4_mp3.avi", "plain.avi", out);
  ASSERT_TRUE(task) << Component.LastErrMsg();
  EXPECT_EQ(task->Opt.RecTimestamp, 0);
  EXPECT_EQ(task->Opt.AudioVolume, 256);
  EXPECT_EQ(task->Opt.StartTime, 0);
  EXPECT_TRUE(task->Opt.VFilters.empty());
  EXPECT_EQ(task->OutputFiles.at(0).Ctx->oformat->name, std::string("avi"));
}

// Each case sets one bad field. The output is refused with that exact text, but the task itself is
// still added at index 0 and simply has no output files.
TEST_F(TaskOptionsTest, RejectedFieldsFailTheOutput) {
  const struct {
    void (*Set)(TOutputOptions&);
    const char* Message;
  } cases[] = {
      {[](TOutputOptions& o) { o.FrameRate = "fast"; }, "Incorrect frame rate"},
      {[](TOutputOptions& o) { o.FrameAspectRatio = "x"; }, "Incorrect aspect ratio specification."},
      {[](TOutputOptions& o) { o.ExtOptions = "s=huge"; }, "Incorrect frame size"},
  };
  for (const auto& c : cases) {
    // Cleared so that each case's task is again at index 0, which AddOutput checks.
    Component.ClearTasks();
    TOutputOptions out;
    c.Set(out);
    EXPECT_FALSE(AddOutput("mpeg4_mp3.avi", "bad.avi", out));
    EXPECT_EQ(Component.LastErrMsg(), c.Message);
    EXPECT_TRUE(Component.Tasks().Items(0).OutputFiles.empty());
  }
}
