// Stream clocks and copied packet times on clips laid out like other programs' files: program
// streams with times on some packets only, MPEG-2 with 3:2 pulldown, Matroska H.264 with
// B-pictures whose first packets carry no decode time. Copies and re-encodes into the common
// containers keep the length and the pictures, with times that only grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame_pattern.h"
#include "output_path_fixture.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
}

namespace {

using StreamClockTest = OutputPathJobTest;

struct TSpan {
  double Seconds = 0;
  int Packets = 0;
};

// Presentation span of a stream: from its earliest time to the end of its latest packet (a
// packet without a presentation time counts at its decode time).
TSpan SpanOf(const TStreamSummary& s) {
  int64_t first = INT64_MAX, end = INT64_MIN;
  for (int i = 0; i < s.Packets(); ++i) {
    const int64_t time = s.Pts[i] != AV_NOPTS_VALUE ? s.Pts[i] : s.Dts[i];
    if (time == AV_NOPTS_VALUE) continue;
    first = std::min(first, time);
    end = std::max(end, time + std::max<int64_t>(s.Durations[i], 0));
  }
  TSpan span;
  span.Packets = s.Packets();
  if (first <= end) span.Seconds = static_cast<double>(end - first) * s.TimeBaseNum / s.TimeBaseDen;
  return span;
}

// The first stream of the kind that is not a cover picture.
const TStreamSummary* StreamOf(const std::vector<TStreamSummary>& streams, int type) {
  for (const TStreamSummary& s : streams)
    if (s.Type == type && !s.Cover) return &s;
  return nullptr;
}

// Every packet has a time, no two pictures are shown at once, decode times only grow and no
// picture is shown before it is decoded. Matroska keeps presentation times only (its reader
// guesses the decode times), so there only those are checked.
std::string TimeFault(const TStreamSummary& s, bool storesDecodeTimes) {
  std::vector<int64_t> shown;
  for (int i = 0; i < s.Packets(); ++i)
    if (s.Pts[i] != AV_NOPTS_VALUE) shown.push_back(s.Pts[i]);
  std::sort(shown.begin(), shown.end());
  if (std::adjacent_find(shown.begin(), shown.end()) != shown.end())
    return "two packets shown at one time";
  int64_t last = AV_NOPTS_VALUE;
  for (int i = 0; i < s.Packets(); ++i) {
    if (!storesDecodeTimes) {
      if (s.Pts[i] == AV_NOPTS_VALUE) return "packet " + std::to_string(i) + " has no time";
      continue;
    }
    if (s.Pts[i] == AV_NOPTS_VALUE && s.Dts[i] == AV_NOPTS_VALUE)
      return "packet " + std::to_string(i) + " has no time";
    if (s.Pts[i] != AV_NOPTS_VALUE && s.Dts[i] != AV_NOPTS_VALUE && s.Pts[i] < s.Dts[i])
      return "packet " + std::to_string(i) + " is shown before it is decoded";
    if (s.Dts[i] == AV_NOPTS_VALUE) continue;
    if (last != AV_NOPTS_VALUE && s.Dts[i] <= last)
      return "decode time of packet " + std::to_string(i) +
             " does not grow: " + std::to_string(s.Dts[i]) + " after " + std::to_string(last);
    last = s.Dts[i];
  }
  return "";
}

struct TSource {
  const char* Name;
  double PictureSeconds;  // one picture of the source
};

const TSource Sources[] = {
    {"vcd_sparse.dat", 1 / 25.0},
    {"pulldown.mpg", 1001 / 24000.0},
    {"h264_bframes.mkv", 1 / 25.0},
    {"vcd.dat", 1 / 25.0},
};

struct TTarget {
  const char* Extension;
  std::vector<std::string> Encode;  // options for re-encoding into this container
};

const TTarget Targets[] = {
    {"mkv", {"-vcodec", "mpeg4", "-acodec", "mp2"}},
    {"mp4", {"-vcodec", "mpeg4", "-acodec", "aac"}},
    {"avi", {"-vcodec", "mpeg4", "-acodec", "mp2"}},
    {"mpg", {"-f", "vob", "-vcodec", "mpeg2video", "-acodec", "mp2"}},
};

TEST_F(StreamClockTest, CopiesAndReencodesKeepLengthPicturesAndGrowingTimes) {
  for (const TSource& source : Sources) {
    const auto in = SummarizeFile(MediaFile(source.Name));
    const TStreamSummary* inVideo = StreamOf(in, AVMEDIA_TYPE_VIDEO);
    const TStreamSummary* inAudio = StreamOf(in, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(inVideo && inAudio) << source.Name;
    const TSpan video = SpanOf(*inVideo), audio = SpanOf(*inAudio);
    for (const TTarget& target : Targets) {
      for (const bool copy : {true, false}) {
        // A program stream's reader cannot time H.264 pictures that share a packet; DVD
        // program streams do not carry H.264.
        if (copy && std::string(target.Extension) == "mpg" && inVideo->CodecId == AV_CODEC_ID_H264)
          continue;
        const std::string out = Dir.File(std::string("out_") + (copy ? "copy_" : "enc_") +
                                         source.Name + "." + target.Extension);
        const std::string what = std::string(source.Name) + (copy ? " copied" : " re-encoded") +
                                 " into " + target.Extension;
        SCOPED_TRACE(what);
        std::vector<std::string> args = {"-i", MediaFile(source.Name)};
        if (copy) {
          if (std::string(target.Extension) == "mpg") args.insert(args.end(), {"-f", "vob"});
          args.insert(args.end(), {"-vcodec", "copy", "-acodec", "copy"});
        } else {
          args.insert(args.end(), target.Encode.begin(), target.Encode.end());
        }
        args.push_back(out);
        Job.Reset();
        ASSERT_TRUE(Run(args)) << Job.ErrorText;

        const auto streams = SummarizeFile(out);
        const TStreamSummary* outVideo = StreamOf(streams, AVMEDIA_TYPE_VIDEO);
        const TStreamSummary* outAudio = StreamOf(streams, AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(outVideo && outAudio);
        const bool decodeTimes = std::string(target.Extension) != "mkv";
        EXPECT_EQ(TimeFault(*outVideo, decodeTimes), "");
        EXPECT_EQ(TimeFault(*outAudio, decodeTimes), "");
        const TSpan outV = SpanOf(*outVideo), outA = SpanOf(*outAudio);
        EXPECT_NEAR(outV.Seconds, video.Seconds, source.PictureSeconds + 0.002);
        EXPECT_NEAR(outA.Seconds, audio.Seconds, 0.05);
        if (copy) {
          EXPECT_EQ(outV.Packets, video.Packets);
        } else {
          // Every source picture, repeated at most as often as the output's rate asks.
          ASSERT_GT(outVideo->FrameRateNum, 0);
          const double rate = static_cast<double>(outVideo->FrameRateNum) / outVideo->FrameRateDen;
          EXPECT_GE(outV.Packets, video.Packets);
          EXPECT_LE(outV.Packets, std::lround(video.Seconds * rate) + 1)
              << "at " << rate << " pictures/s";
        }
      }
    }
  }
}

// Another program's program stream whose pictures (B-pictures among them) are all shown at their
// decode time: the reader's decode times step back three pictures now and then, and the decoded
// pictures come with times out of order. Copies and re-encodes keep its 4.0 s of pictures and
// 4.18 s of sound (not twice that), and a lossless re-encode holds every picture once, in order.
TEST_F(StreamClockTest, ProgramStreamShownAtDecodeTimesKeepsLengthAndPictures) {
  const std::string source = FixtureFile("ps_mpeg1_mp2.dat");
  const auto pictures = DecodePictures(source);
  ASSERT_EQ(pictures.size(), 100u);
  struct TCase {
    const char* Name;
    std::vector<std::string> Options;
  };
  const TCase cases[] = {
      {"copy.mkv", {"-vcodec", "copy", "-acodec", "copy"}},
      {"copy.avi", {"-vcodec", "copy", "-acodec", "copy"}},
      {"copy.mp4", {"-vcodec", "copy", "-acodec", "copy"}},
      {"mpeg4.mp4", {"-vcodec", "mpeg4", "-acodec", "aac"}},
      {"mpeg2.mpg", {"-f", "vob", "-vcodec", "mpeg2video", "-acodec", "mp2"}},
      {"ffv1.mkv", {"-vcodec", "ffv1", "-acodec", "mp2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = {"-i", source};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.push_back(Dir.File(c.Name));
    Job.Reset();
    ASSERT_TRUE(Run(args)) << Job.ErrorText;
    const auto streams = SummarizeFile(Dir.File(c.Name));
    const TStreamSummary* video = StreamOf(streams, AVMEDIA_TYPE_VIDEO);
    const TStreamSummary* audio = StreamOf(streams, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_NEAR(SpanOf(*video).Seconds, 4.0, 0.05);
    EXPECT_NEAR(SpanOf(*audio).Seconds, 4.18, 0.05);
    EXPECT_EQ(video->Packets(), 100);
  }
  EXPECT_TRUE(DecodePictures(Dir.File("ffv1.mkv")) == pictures);
}

// Another program's WMV whose pictures' times start at 1000 hours and its sound's at 0, the
// header stating 2.04 s: the streams are read from a common start and the file is as long as
// what it holds (before, its length was 1000 hours and a conversion filled them with pictures).
TEST_F(StreamClockTest, StreamsStartingFarApartAreReadFromACommonStart) {
  const std::string source = FixtureFile("asf_far_apart_times.wmv");
  const TStreamSummary* pictures = nullptr;
  const auto in = SummarizeFile(source);
  ASSERT_TRUE(pictures = StreamOf(in, AVMEDIA_TYPE_VIDEO));
  ASSERT_TRUE(Job.OpenInputFile(source)) << Job.LastErrMsg;
  EXPECT_NEAR(Job.TotalDuration / 1e6, 2.04, 0.01);
  EXPECT_TRUE(Logged("start 3600000 s apart", llWarning));
  for (const char* name : {"copy.mkv", "mpeg4.mp4", "mpeg4.avi"}) {
    SCOPED_TRACE(name);
    const bool copy = std::string(name).rfind("copy", 0) == 0;
    std::vector<std::string> args = {"-i", source};
    if (copy)
      args.insert(args.end(), {"-vcodec", "copy", "-acodec", "copy"});
    else
      args.insert(args.end(), {"-vcodec", "mpeg4", "-acodec", "mp2"});
    args.push_back(Dir.File(name));
    Job.Reset();
    ASSERT_TRUE(Run(args)) << Job.ErrorText;
    const auto streams = SummarizeFile(Dir.File(name));
    const TStreamSummary* video = StreamOf(streams, AVMEDIA_TYPE_VIDEO);
    const TStreamSummary* audio = StreamOf(streams, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_NEAR(SpanOf(*video).Seconds, 2.0, 0.05);
    EXPECT_NEAR(SpanOf(*audio).Seconds, 2.0, 0.1);
    EXPECT_EQ(video->Packets(), pictures->Packets());
    ASSERT_GT(video->Packets(), 0);
    EXPECT_LT(static_cast<double>(video->Dts[0]) * video->TimeBaseNum / video->TimeBaseDen, 0.1);
  }
}

// Picture times that jump ten hours ahead in a file whose header states 3.04 s: the run stops
// with an error line once the output is past twice that length and a minute more, and what it
// wrote stays a whole file. A container of constant rate would have been filled with the
// picture before the jump for ten hours, one of variable rate gets nothing after the jump. Times
// shifted on purpose ("itsoffset") are no runaway.
TEST_F(StreamClockTest, TimesRunningFarPastTheStatedLengthStopTheRunWithAnError) {
  const std::string jumping = Dir.File("jumping.mkv");
  ASSERT_NO_THROW(WriteJumpingClip(MediaFile("mpeg4_mp3.avi"), jumping, 1.5, 36000, 3.04));
  for (const char* name : {"runaway.avi", "runaway.mkv"}) {
    SCOPED_TRACE(name);
    const std::string out = Dir.File(name);
    Job.Reset();
    Lines.clear();
    EXPECT_FALSE(Run({"-i", jumping, "-vcodec", "mpeg4", "-acodec", "mp2", out}));
    EXPECT_TRUE(Job.ErrorOccurred);
    EXPECT_NE(Job.ErrorText.find("Timestamp error"), std::string::npos) << Job.ErrorText;
    EXPECT_NE(Job.ErrorText.find("00:00:03.040"), std::string::npos) << Job.ErrorText;
    EXPECT_TRUE(Logged("Timestamp error", llQuiet));
    const auto streams = SummarizeFile(out);
    const TStreamSummary* video = StreamOf(streams, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    const bool constantRate = std::string(name) == "runaway.avi";
    EXPECT_NEAR(SpanOf(*video).Seconds, constantRate ? 63.0 : 1.5, 1.0);
  }

  Job.Reset();
  const std::string later = Dir.File("later.mkv");
  ASSERT_TRUE(Run({"-itsoffset", "100", "-i", MediaFile("mpeg4_mp3.avi"), "-vcodec", "mpeg4",
                   "-acodec", "mp2", later}))
      << Job.ErrorText;
}

TEST_F(StreamClockTest, BareStreamsWithoutTimesKeepEveryPictureAndTheLength) {
  // No container times at all: the clock alone places the pictures (repeated fields of the
  // pulldown clip included), the first at 0 whatever the decoder's delay.
  struct TCase {
    const char* Source;
    const char* Format;
    int Pictures;
    double Seconds;
  };
  for (const TCase& c :
       {TCase{"h264_bframes.mkv", "h264", 50, 2.0}, TCase{"pulldown.mpg", "mpeg2video", 48, 2.0}}) {
    SCOPED_TRACE(c.Source);
    const std::string bare = Dir.File(std::string("bare_") + c.Format);
    Job.Reset();
    ASSERT_TRUE(
        Run({"-i", MediaFile(c.Source), "-an", "1", "-vcodec", "copy", "-f", c.Format, bare}))
        << Job.ErrorText;
    Job.Reset();
    const std::string out = Dir.File(std::string("bare_") + c.Format + ".mkv");
    ASSERT_TRUE(Run({"-i", bare, "-vcodec", "mpeg4", out})) << Job.ErrorText;
    const auto streams = SummarizeFile(out);
    const TStreamSummary* video = StreamOf(streams, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Packets(), c.Pictures);
    EXPECT_NEAR(SpanOf(*video).Seconds, c.Seconds, 0.042);
  }
}

TEST_F(StreamClockTest, ContainerThatCannotTakeACopiedCodecIsNamedInTheRefusal) {
  const std::string out = Dir.File("pcm.mp4");
  EXPECT_FALSE(Run({"-i", MediaFile("tone48k.wav"), "-acodec", "copy", out}));
  EXPECT_NE(Job.ErrorText.find("pcm_s16le"), std::string::npos) << Job.ErrorText;
  EXPECT_NE(Job.ErrorText.find("mp4"), std::string::npos) << Job.ErrorText;
  EXPECT_EQ(Job.ErrorText.find("incorrect codec parameters"), std::string::npos) << Job.ErrorText;
}

TEST_F(StreamClockTest, TheoraCopiedIntoMp4IsRefusedByName) {
  const std::string theora = Dir.File("theora.ogg");
  if (!Run({"-i", MediaFile("video_only.mkv"), "-vcodec", "libtheora", theora}))
    GTEST_SKIP() << "no Theora encoder: " << Job.ErrorText;
  Job.Reset();
  EXPECT_FALSE(Run({"-i", theora, "-vcodec", "copy", Dir.File("theora.mp4")}));
  EXPECT_NE(Job.ErrorText.find("theora"), std::string::npos) << Job.ErrorText;
  EXPECT_NE(Job.ErrorText.find("mp4"), std::string::npos) << Job.ErrorText;
}

TEST_F(StreamClockTest, BitstreamFiltersGiveEveryPacketAndAreFlushedAtTheEnd) {
  // pcm_rechunk cuts 1024-sample packets and holds the rest of the tone until the end, where
  // it gives it padded to a whole packet: 141 packets for 144000 samples.
  const std::string out = Dir.File("rechunked.wav");
  ASSERT_TRUE(Run({"-i", MediaFile("tone48k.wav"), "-acodec", "copy", "-absf", "pcm_rechunk", out}))
      << Job.ErrorText;
  const auto audio = DecodeAudio(out);
  EXPECT_EQ(audio.Frames(), 141 * 1024);
  // A filter that rewrites the codec's extra data (length prefixes to start codes): the
  // stream takes the filter's parameters and every picture decodes.
  Job.Reset();
  const std::string ts = Dir.File("annexb.ts");
  ASSERT_TRUE(Run({"-i", MediaFile("h264_bframes.mkv"), "-an", "1", "-vcodec", "copy", "-vbsf",
                   "h264_mp4toannexb", ts}))
      << Job.ErrorText;
  EXPECT_EQ(DecodePictures(ts).size(), 50u);
}

}  // namespace

// The pictures of a one-second cut from 1.5 s of a 25 fps clip drawn by mkfixture: 38 on
// (1.52 s; picture 37 is shown mostly before 1.5 s), one second of them.
static void ExpectPicturesOfTheCut(const std::string& file) {
  const std::vector<int> numbers = ReadFrameNumbers(file, 1000);
  ASSERT_GE(numbers.size(), 25u);
  EXPECT_LE(numbers.size(), 26u);
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], 38 + static_cast<int>(i)) << i;
}

// A cut that starts between key pictures: reading begins at the key picture before the start
// (the only one, at 0 s, in this source), and what decodes before the start is dropped, the
// sound to the sample. Before, the pictures from the key picture on were written as well and
// the sound came seconds ahead of them.
TEST_F(StreamClockTest, StartBetweenKeyPicturesStartsPictureAndSoundThere) {
  const std::string source = Dir.File("one_key.mkv");
  ASSERT_TRUE(Run({"-i", MediaFile("h264_aac.mp4"), "-vcodec", "mpeg4", "-g", "300", "-qscale",
                   "2", "-acodec", "pcm_s16le", source}))
      << Job.ErrorText;
  const TDecodedAudio sound = DecodeAudio(source);
  ASSERT_EQ(sound.SampleRate, 48000);
  for (const char* container : {"avi", "mkv"}) {
    SCOPED_TRACE(container);
    const std::string out = Dir.File(std::string("cut.") + container);
    Job.Reset();
    ASSERT_TRUE(Run({"-ss", "1.5", "-i", source, "-t", "1", "-vcodec", "mpeg4", "-qscale", "2",
                     "-acodec", "pcm_s16le", out}))
        << Job.ErrorText;
    ExpectPicturesOfTheCut(out);
    // The sound from sample 72000 (1.5 s) on, one second of it; Matroska keeps times to the
    // millisecond, so the sound starts within 48 samples of it.
    const TDecodedAudio cut = DecodeAudio(out);
    ASSERT_EQ(cut.Channels, sound.Channels);
    EXPECT_NEAR(cut.Frames(), 48000, 1024);
    ASSERT_GE(cut.Samples.size(), 4800u);
    int64_t found = -1;
    for (int64_t at = 72000 - 480; at <= 72000 + 480 && found < 0; ++at)
      if (std::equal(cut.Samples.begin(), cut.Samples.begin() + 4800,
                     sound.Samples.begin() + at * sound.Channels))
        found = at;
    EXPECT_NEAR(found, 72000, 48);
  }
}

// Sound that starts after the pictures (recordings and remuxes often have it): AVI lays sound
// down by its amount, so its first samples would play with the first picture; the gap is filled
// with silence instead, and the sound keeps its place against the pictures.
TEST_F(StreamClockTest, SoundStartingAfterThePicturesKeepsItsPlaceInAvi) {
  const std::string source = Dir.File("late_sound.mkv");
  ASSERT_TRUE(Run({"-i", MediaFile("h264_aac.mp4"), "-itsoffset", "0.4", "-i",
                   MediaFile("h264_aac.mp4"), "-map", "0:0", "-map", "1:1", "-vcodec", "copy",
                   "-acodec", "pcm_s16le", source}))
      << Job.ErrorText;
  const TDecodedAudio sound = DecodeAudio(source);
  ASSERT_EQ(sound.SampleRate, 48000);
  const std::string out = Dir.File("late_sound.avi");
  Job.Reset();
  ASSERT_TRUE(Run({"-i", source, "-vcodec", "mpeg4", "-acodec", "pcm_s16le", out})) << Job.ErrorText;
  const TDecodedAudio cut = DecodeAudio(out);
  ASSERT_EQ(cut.Channels, sound.Channels);
  const auto firstSound = std::find_if(cut.Samples.begin(), cut.Samples.end(),
                                       [](int16_t v) { return v != 0; });
  const int64_t silent = (firstSound - cut.Samples.begin()) / cut.Channels;
  EXPECT_NEAR(silent, 19200, 48);  // 0.4 s; the times in Matroska are whole milliseconds
  const int64_t lead = std::find_if(sound.Samples.begin(), sound.Samples.end(),
                                    [](int16_t v) { return v != 0; }) - sound.Samples.begin();
  ASSERT_GE(cut.Samples.end() - firstSound, 4800);
  EXPECT_TRUE(std::equal(firstSound, firstSound + 4800, sound.Samples.begin() + lead));
}

// Songs and videos with cover art (an attached picture, as taggers store album art): the cover is
// no video. A song with one converts like a song without (it failed in MP4, whose covers must be
// images), a video keeps its own picture size, and a cover mapped by hand is still coded.
TEST_F(StreamClockTest, CoverArtIsNoVideo) {
  const std::string cover = Dir.File("cover.jpg");
  ASSERT_TRUE(Run({"-i", MediaFile("h264_aac.mp4"), "-vframes", "1", "-s", "640x640", "-vcodec",
                   "mjpeg", "-f", "image2", cover}))
      << Job.ErrorText;
  const std::string song = Dir.File("song.mp3");
  const std::string clip = Dir.File("clip.mp4");
  ASSERT_NO_THROW(AddCoverPicture(MediaFile("tone44k.mp3"), cover, song, "mp3"));
  ASSERT_NO_THROW(AddCoverPicture(MediaFile("h264_aac.mp4"), cover, clip, "mp4"));

  struct TCase {
    std::vector<std::string> Args;
    const char* Out;
    int Width, Height;  // of the output's picture; 0: no picture
    bool Cover;         // the cover goes along as a cover (MP4 stores one)
  };
  const TCase cases[] = {
      {{"-i", song, "-vcodec", "mpeg4", "-r", "25", "-acodec", "aac"}, "song.mp4", 0, 0, true},
      {{"-i", song, "-vcodec", "mpeg4", "-acodec", "mp2"}, "song.avi", 0, 0, false},
      {{"-i", clip, "-vcodec", "mpeg4", "-acodec", "mp2"}, "clip.avi", 320, 240, false},
      {{"-i", clip, "-vcodec", "mpeg4", "-acodec", "aac"}, "clip_out.mp4", 320, 240, true},
      {{"-i", song, "-map", "0:1", "-map", "0:0", "-vcodec", "mpeg4", "-r", "25", "-acodec", "aac"},
       "mapped.mp4",
       640,
       640,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Out);
    std::vector<std::string> args = c.Args;
    args.push_back(Dir.File(c.Out));
    Job.Reset();
    ASSERT_TRUE(Run(args)) << Job.ErrorText;
    const auto streams = SummarizeFile(Dir.File(c.Out));
    const TStreamSummary* video = StreamOf(streams, AVMEDIA_TYPE_VIDEO);
    const TStreamSummary* audio = StreamOf(streams, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(audio);
    EXPECT_NEAR(SpanOf(*audio).Seconds, 3.0, 0.1);
    EXPECT_EQ(std::count_if(streams.begin(), streams.end(),
                            [](const TStreamSummary& s) { return s.Cover; }),
              c.Cover ? 1 : 0);
    if (c.Width == 0) {
      EXPECT_FALSE(video);
    } else {
      ASSERT_TRUE(video);
      EXPECT_EQ(video->Width, c.Width);
      EXPECT_EQ(video->Height, c.Height);
    }
  }
}

// A transport stream has no index: the library's seek lands on any picture, and nothing decodes
// until the next key picture. The start steps back to a key picture before the position, so a
// cut between key pictures ten seconds apart still starts with the picture at the position.
TEST_F(StreamClockTest, StartInATransportStreamFindsTheKeyPictureBeforeIt) {
  const std::string source = Dir.File("one_key.ts");
  ASSERT_TRUE(Run({"-i", MediaFile("h264_aac.mp4"), "-vcodec", "mpeg2video", "-g", "300",
                   "-qscale", "2", "-acodec", "mp2", "-f", "mpegts", source}))
      << Job.ErrorText;
  const std::string out = Dir.File("cut_ts.avi");
  Job.Reset();
  ASSERT_TRUE(Run({"-ss", "1.5", "-i", source, "-t", "1", "-vcodec", "mpeg4", "-qscale", "2",
                   "-acodec", "pcm_s16le", out}))
      << Job.ErrorText;
  ExpectPicturesOfTheCut(out);
  EXPECT_NEAR(DecodeAudio(out).Frames(), 48000, 1152);
}
