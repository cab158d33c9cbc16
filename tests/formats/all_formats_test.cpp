// Every catalogue code, with the default choices of its option sheet, converts the first second of
// a clip into a file that reopens with the container, stream kinds and codecs the format implies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "component/zivavuzov.h"
#include "formats/catalogue.h"
#include "formats/sheet_model.h"
#include "formats/task_records.h"
#include "media/ff.h"
#include "test_support.h"

using namespace formats;

namespace {

// One row per catalogue code: Demuxer is compared with the name of the input format that reopens
// the output, and an empty Video string means only an audio stream is expected.
struct Expected {
  int Code;
  const char* Demuxer;  // name of the input format that reopens the file
  const char* Video;    // codec name, "" = no video stream
  const char* Audio;    // codec name
};

// FFmpeg reports one combined name for its MP4/MOV demuxer (and likewise for Matroska/WebM), so
// every MP4 or MKV row compares against the full string.
constexpr const char* kMp4 = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char* kMkv = "matroska,webm";

// clang-format off
constexpr Expected kExpected[] = {
    {500, "asf", "wmv2", "wmav2"},         {501, "asf", "wmv2", "wmav2"},
    {502, "asf", "wmv2", "wmav2"},         {503, "asf", "wmv2", "wmav2"},
    {504, "asf", "wmv2", "wmav2"},         {505, "asf", "wmv2", "wmav2"},
    {506, "asf", "msmpeg4v3", "wmav2"},    {507, "asf", "msmpeg4v3", "wmav2"},
    {508, kMp4, "mpeg4", "aac"},           {509, kMp4, "mpeg4", "aac"},
    {510, "avi", "mpeg4", "mp3"},          {511, "mpeg", "mpeg1video", "mp2"},
    {512, "avi", "h264", "mp3"},           {513, "avi", "mpeg4", "mp3"},
    {514, kMp4, "mpeg4", "mp3"},           {515, "swf", "flv1", "mp3"},
    {516, "flv", "flv1", "mp3"},           {517, "mpeg", "mpeg2video", "mp3"},
    {518, kMp4, "h264", "mp3"},            {519, kMp4, "mpeg4", "mp3"},
    {520, kMp4, "mpeg4", "aac"},           {521, kMp4, "mpeg4", "aac"},
    {522, kMp4, "mpeg4", "aac"},           {523, kMp4, "mpeg4", "aac"},
    {524, kMkv, "mpeg4", "mp3"},           {525, "mp3", "", "mp3"},
    {526, "asf", "", "wmav2"},             {527, "wav", "", "pcm_s16le"},
    {100, "avi", "mpeg4", "aac"},          {101, "avi", "h264", "aac"},
    {102, kMp4, "mpeg4", "mp3"},           {103, "avi", "mpeg4", "mp3"},
    {104, kMp4, "mpeg4", "aac"},           {105, kMp4, "mpeg4", "mp3"},
    {106, kMp4, "h264", "aac"},           {107, kMkv, "mpeg4", "aac"},
    {108, "avi", "h264", "aac"},           {109, kMp4, "mpeg4", "mp3"},
    {110, "avi", "mpeg4", "mp3"},          {111, kMp4, "h264", "aac"},
    {112, kMp4, "mpeg4", "mp3"},           {113, kMp4, "h264", "aac"},
    {114, "avi", "mpeg4", "aac"},          {115, "avi", "mpeg4", "aac"},
    {116, kMp4, "mpeg4", "mp3"},           {117, kMkv, "h264", "aac"},
    {118, kMp4, "mpeg4", "aac"},           {119, "avi", "mpeg4", "mp3"},
    {1, "avi", "mpeg4", "mp3"},            {2, "avi", "mpeg4", "mp3"},
    {3, "avi", "mpeg4", "mp3"},            {4, kMp4, "mpeg4", "aac"},
    {5, kMp4, "mpeg4", "aac"},             {6, kMp4, "mpeg4", "aac"},
    {7, kMp4, "mpeg4", "aac"},             {8, kMp4, "mpeg4", "aac"},
    {9, kMp4, "mpeg4", "aac"},             {10, kMp4, "mpeg4", "mp3"},
    {11, kMp4, "h264", "mp3"},             {12, kMp4, "mpeg4", "mp3"},
    {13, "swf", "flv1", "mp3"},            {14, "flv", "flv1", "mp3"},
    {15, "rm", "rv10", "ac3"},             {16, kMkv, "mpeg4", "mp3"},
    {17, kMp4, "h264", "aac"},            {18, "mpeg", "mpeg1video", "mp2"},
    {19, "mpeg", "mpeg2video", "mp3"},     {20, "mpeg", "mpeg2video", "mp3"},
    {21, "mpeg", "mpeg1video", "mp3"},     {22, "asf", "wmv2", "wmav2"},
    {23, "asf", "msmpeg4v3", "wmav2"},     {24, "avi", "mjpeg", "mp3"},
    {200, "mp3", "", "mp3"},               {201, "asf", "", "wmav2"},
    {202, "wav", "", "pcm_s16le"},         {203, kMp4, "", "aac"},
    {204, "ac3", "", "ac3"},               {205, "ogg", "", "vorbis"},
    {206, "mp3", "", "mp2"},               {207, "flac", "", "flac"},
    {208, "rm", "", "ac3"},                {209, "amr", "", "amr_nb"},
};
// clang-format on

struct FormatCloser {
  // avformat_close_input takes a pointer to the pointer, so the deleter passes the address of its
  // own copy; the unique_ptr only needs the context freed.
  void operator()(AVFormatContext* context) const { ff::avformat_close_input(&context); }
};

// Filled from the codec parameters of each kept video or audio stream; Packets is counted
// afterwards by reading the whole file.
struct StreamSeen {
  AVMediaType Type;
  std::string Codec;
  int Width = 0, Height = 0;
  int SampleRate = 0, Channels = 0;
  int Packets = 0;
};

// Left with an empty Demuxer and no streams when the file cannot be opened or probed, so every
// later comparison fails instead of crashing.
struct Reopened {
  std::string Demuxer;
  std::vector<StreamSeen> Streams;  // video before audio

  // Returns the first stream of that type, or null when the file has none.
  const StreamSeen* Find(AVMediaType type) const {
    for (const StreamSeen& stream : Streams)
      if (stream.Type == type) return &stream;
    return nullptr;
  }
  // Pairs of type and codec in stream order; the test compares the whole vector, so an extra
  // stream, a missing one or a wrong order all fail.
  std::vector<std::pair<AVMediaType, std::string>> Kinds() const {
    std::vector<std::pair<AVMediaType, std::string>> kinds;
    for (const StreamSeen& stream : Streams) kinds.emplace_back(stream.Type, stream.Codec);
    return kinds;
  }
};

// Opens the file, probes its streams, keeps only video and audio, counts the packets of each kept
// stream, then stable-sorts by media type; in FFmpeg's enum video (0) precedes audio (1), so video
// always comes first.
Reopened Reopen(const std::string& file) {
  Reopened result;
  AVFormatContext* raw = nullptr;
  // Nothing is owned yet on this failure; from the next line on, every return closes the context
  // through the unique_ptr.
  if (ff::avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return result;
  std::unique_ptr<AVFormatContext, FormatCloser> context(raw);
  if (ff::avformat_find_stream_info(raw, nullptr) < 0) return result;
  result.Demuxer = raw->iformat->name;
  // The navigation packets of DVD files show up as a data stream: not media.
  std::vector<int> slot(raw->nb_streams, -1);
  // slot maps each stream index to its place in Streams, -1 for skipped streams; for streams
  // [data, video, audio] it becomes [-1, 0, 1].
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVCodecParameters* par = raw->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    slot[i] = static_cast<int>(result.Streams.size());
    result.Streams.push_back({par->codec_type, ff::avcodec_get_name(par->codec_id), par->width,
                              par->height, par->sample_rate, par->ch_layout.nb_channels});
  }
  AVPacket* packet = ff::av_packet_alloc();
  while (ff::av_read_frame(raw, packet) >= 0) {
    // The bounds check keeps a packet with an unexpected stream index from reading past slot.
    if (packet->stream_index >= 0 &&
        static_cast<unsigned>(packet->stream_index) < raw->nb_streams &&
        slot[packet->stream_index] >= 0)
      ++result.Streams[slot[packet->stream_index]].Packets;
    // Each packet is unreferenced so av_read_frame can refill the same allocation on the next
    // loop.
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  // FLV and SWF announce the audio stream first.
  std::stable_sort(result.Streams.begin(), result.Streams.end(),
                   [](const StreamSeen& a, const StreamSeen& b) { return a.Type < b.Type; });
  return result;
}

// Flattens the output options into one line for SCOPED_TRACE, so any failure below shows the
// options that produced the file.
std::string Describe(const TOutputOptions& o) {
  std::string text =
      "FileFormat=" + o.FileFormat + " VideoCodec=" + o.VideoCodec +
      " VideoPreset=" + o.VideoPreset + " VideoTag=" + o.VideoTag +
      " VideoBitrate=" + std::to_string(o.VideoBitrate) + " FrameSize=" + o.FrameSize +
      " FrameRate=" + o.FrameRate + " Aspect=" + o.FrameAspectRatio +
      " AudioCodec=" + o.AudioCodec + " AudioBitrate=" + std::to_string(o.AudioBitrate) +
      " AudioSampleRate=" + std::to_string(o.AudioSampleRate) +
      " AudioChannels=" + std::to_string(o.AudioChannels) +
      " Target=" + std::to_string(o.TargetType) + "/" + std::to_string(o.TargetNorm) +
      " DisableVideo=" + std::to_string(o.DisableVideo);
  return text;
}

// Lets googletest print a parameter as "code N" in failure messages instead of raw bytes.
void PrintTo(const Expected& expected, std::ostream* os) { *os << "code " << expected.Code; }

class AllFormats : public ::testing::TestWithParam<Expected> {};

// Runs one full conversion per row, then reopens the output and checks container, stream kinds and
// codecs, packets, frame size and audio format.
TEST_P(AllFormats, DefaultsConvertIntoTheFormatsContainerAndCodecs) {
  const Expected& expected = GetParam();
  LoadConversionLibraries();
  TempDir dir;

  // The first second of the source, chosen on the sheet like a user would.
  PendingTask task;
  ResetPendingTask(task);
  task.FormatType = expected.Code;
  task.SourceFile = MediaFile("mpeg4_mp3.avi");
  OptionSheet sheet;
  sheet.PrepareForAdd(true);
  sheet.Fill(task, dir.Path(), 3'000'000);
  // Each sheet step yields no error on success; enabling the cut and setting the stop at "01"
  // limits the conversion to the first second.
  ASSERT_FALSE(sheet.SetCutEnabled(true));
  ASSERT_FALSE(sheet.SetCutBox(CutBox::StopSeconds, "01"));
  ASSERT_EQ(sheet.Confirm(task), std::nullopt);

  // Both option sets are built from the confirmed task, so they reflect exactly what the sheet
  // accepted.
  const TInputOptions input = BuildInputOptions(task);
  const TOutputOptions output = BuildOutputOptions(task, task.OutputFile, AddKind::SingleFile);
  SCOPED_TRACE(Describe(output));

  TZIvavuZOV component;
  std::vector<TTerminateInfo> ends;
  // Collects every terminate notice; the test expects two, and only the first is checked for
  // Finished and no error.
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) { ends.push_back(info); };
  // A fresh component holds no tasks, so the first AddTask must return index 0.
  const int index = component.AddTask(input.FileName, &input);
  ASSERT_EQ(index, 0) << component.LastErrMsg();
  ASSERT_TRUE(component.SetOutputFile(index, output.FileName, &output)) << component.LastErrMsg();
  // The checks that follow rely on the terminate notices having fired by the time StartTask
  // returns.
  component.StartTask(0);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[0].Finished);
  ASSERT_FALSE(ends[0].ErrorOccurred) << ends[0].ErrorText;

  const Reopened file = Reopen(output.FileName);
  EXPECT_EQ(file.Demuxer, expected.Demuxer);
  std::vector<std::pair<AVMediaType, std::string>> streams;
  // Video is added before audio to match the order Reopen sorts into.
  if (*expected.Video) streams.emplace_back(AVMEDIA_TYPE_VIDEO, expected.Video);
  streams.emplace_back(AVMEDIA_TYPE_AUDIO, expected.Audio);
  EXPECT_EQ(file.Kinds(), streams);
  // A stream announced in the header but carrying no packet fails here.
  for (const StreamSeen& stream : file.Streams)
    EXPECT_GT(stream.Packets, 0) << stream.Codec << " stream has no packet";

  // The chosen frame size ("480*272  (PSP …)" included) and audio format reach the file.
  int width = 0, height = 0;
  // sscanf reads "W*H" and ignores any trailing text, so "480*272  (PSP …)" yields 480 and 272; a
  // size that does not parse as two numbers skips the check.
  if (const StreamSeen* video = file.Find(AVMEDIA_TYPE_VIDEO);
      video && std::sscanf(output.FrameSize.c_str(), "%d*%d", &width, &height) == 2) {
    EXPECT_EQ(video->Width, width);
    EXPECT_EQ(video->Height, height);
  }
  if (const StreamSeen* audio = file.Find(AVMEDIA_TYPE_AUDIO)) {
    // A rate or channel count of zero or less is not compared.
    if (output.AudioSampleRate > 0) {
      EXPECT_EQ(audio->SampleRate, output.AudioSampleRate);
    }
    if (output.AudioChannels > 0) {
      EXPECT_EQ(audio->Channels, output.AudioChannels);
    }
  }
}

// Gives each instance a readable name such as Code510.
std::string CodeName(const ::testing::TestParamInfo<Expected>& info) {
  return "Code" + std::to_string(info.param.Code);
}

// One test instance per row of kExpected.
INSTANTIATE_TEST_SUITE_P(Catalogue, AllFormats, ::testing::ValuesIn(kExpected), CodeName);

// Every catalogue code must appear exactly once in the table; operator[] inserts 0 for a missing
// code, and the size check catches table codes absent from the catalogue.
TEST(AllFormatsTable, CoversEveryCatalogueCode) {
  std::map<int, int> seen;
  for (const Expected& e : kExpected) ++seen[e.Code];
  for (const CatalogueEntry& entry : CatalogueEntries())
    EXPECT_EQ(seen[entry.Code], 1) << "code " << entry.Code;
  EXPECT_EQ(seen.size(), CatalogueEntries().size());
}

}  // namespace
