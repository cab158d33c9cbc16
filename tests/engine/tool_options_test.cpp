/*
 * Tests how generic options are stored and later copied onto real contexts. SetToolOption parses a
 * name into the video or audio codec set, the format set or the scaler set. It also records
 * accepted names for Recorded and keeps encoder-private options for PrivateOptionsFor.
 * ApplyToolOptions copies a set onto a codec or format context, filtered by media type and by the
 * encoding or decoding flag. FindCodec is checked for its type, unknown-name and
 * experimental-codec refusals, and the debug option for its effect on the shared logger.
 */
#include <memory>

#include "job_fixture.h"
#include "media/ff.h"
#include "media/loader.h"

namespace {

// Frees under CodecLock, the same lock the tests hold around avcodec_open2.
struct CodecContextDeleter {
  void operator()(AVCodecContext* ctx) const {
    std::lock_guard guard(CodecLock());
    ff::avcodec_free_context(&ctx);
  }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

// Wraps a context for the named encoder so that it is freed when the test scope ends, even after a
// failed assertion.
CodecContextPtr Encoder(const char* name) {
  return CodecContextPtr(ff::avcodec_alloc_context3(ff::avcodec_find_encoder_by_name(name)));
}
CodecContextPtr Decoder(const char* name) {
  return CodecContextPtr(ff::avcodec_alloc_context3(ff::avcodec_find_decoder_by_name(name)));
}

}  // namespace

// Each bit rate lands only in the set for its media type, and Recorded lists the accepted names in
// call order.
TEST_F(JobTest, BitRatesReachEncodersOfTheirMediaTypeOnly) {
  ASSERT_TRUE(Job.SetToolOption("b", "900000"));
  ASSERT_TRUE(Job.SetToolOption("ab", "128000"));
  EXPECT_EQ(Job.Recorded(), (std::vector<std::string>{"b", "ab"}));
  EXPECT_EQ(Job.CodecSet(0)->bit_rate, 900000);
  EXPECT_EQ(Job.CodecSet(1)->bit_rate, 128000);

  auto videoEncoder = Encoder("mpeg4");
  auto videoDecoder = Decoder("mpeg4");
  auto audioEncoder = Encoder("mp2");
  const int64_t decoderDefault = videoDecoder->bit_rate;
  Job.ApplyToolOptions(videoEncoder.get(), Job.CodecSet(0), AV_OPT_FLAG_VIDEO_PARAM | 1);
  // 2 is AV_OPT_FLAG_DECODING_PARAM. The bit rate option is not a decoding option, so the decoder
  // keeps its own default.
  Job.ApplyToolOptions(videoDecoder.get(), Job.CodecSet(0), AV_OPT_FLAG_VIDEO_PARAM | 2);
  Job.ApplyToolOptions(audioEncoder.get(), Job.CodecSet(1), AV_OPT_FLAG_AUDIO_PARAM | 1);
  EXPECT_EQ(videoEncoder->bit_rate, 900000);
  EXPECT_EQ(videoDecoder->bit_rate, decoderDefault);
  EXPECT_EQ(audioEncoder->bit_rate, 128000);
}

TEST_F(JobTest, PrefixedAndContainerAndScalerOptions) {
  ASSERT_TRUE(Job.SetToolOption("vb", "700000"));  // "b" of the video set
  EXPECT_EQ(Job.CodecSet(0)->bit_rate, 700000);
  EXPECT_EQ(Job.Recorded().back(), "b");
  // packetsize lands in the format set and sws_flags in the scaler set, where lanczos reads back
  // as SWS_LANCZOS.
  ASSERT_TRUE(Job.SetToolOption("packetsize", "2324"));
  EXPECT_EQ(Job.FormatSet()->packet_size, 2324u);
  ASSERT_TRUE(Job.SetToolOption("sws_flags", "lanczos"));
  int64_t flags = 0;
  ASSERT_GE(ff::av_opt_get_int(Job.ScalerSet(), "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, SWS_LANCZOS);

  AVFormatContext* output = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&output, nullptr, "mpeg", "x.mpg"), 0);
  // The format set is copied with flag 1 alone, with no media type, and packet_size still reaches
  // the new muxer context.
  Job.ApplyToolOptions(output, Job.FormatSet(), 1);
  EXPECT_EQ(output->packet_size, 2324u);
  ff::avformat_free_context(output);

  // Flags and string-valued options survive the copy.
  ASSERT_TRUE(Job.SetToolOption("flags", "+loop+qscale"));
  auto encoder = Encoder("mpeg4");
  Job.ApplyToolOptions(encoder.get(), Job.CodecSet(0), AV_OPT_FLAG_VIDEO_PARAM | 1);
  EXPECT_EQ(encoder->flags & (AV_CODEC_FLAG_LOOP_FILTER | AV_CODEC_FLAG_QSCALE),
            AV_CODEC_FLAG_LOOP_FILTER | AV_CODEC_FLAG_QSCALE);
}

// An unknown name fails without logging. A bad value logs an error and leaves the default in
// place. Empty or blank names and values are refused, and none of these failures is recorded.
TEST_F(JobTest, FailedSettingsReportThroughResultAndLibraryLog) {
  const int64_t defaultRate = Job.CodecSet(0)->bit_rate;
  EXPECT_FALSE(Job.SetToolOption("no_such_option", "1"));
  EXPECT_TRUE(Lines.empty());
  EXPECT_FALSE(Job.SetToolOption("b", "abc"));
  EXPECT_TRUE(Logged("Invalid value \"abc\" for option \"b\"", llError));
  EXPECT_EQ(Job.CodecSet(0)->bit_rate, defaultRate);
  for (const auto& [name, value] : {std::pair{"", "1"}, {"b", ""}, {" \t", "1"}, {"b", "  "}})
    EXPECT_FALSE(Job.SetToolOption(name, value)) << "[" << name << "][" << value << "]";
  EXPECT_TRUE(Job.Recorded().empty());
}

TEST_F(JobTest, DebugValueSwitchesTheLogToDebug) {
  // The logger is one shared instance, so "debug" changes the level for all logging, not only for
  // this job.
  EXPECT_EQ(TFFLogger::Get().GetLogLevel(), llVerbose);
  ASSERT_TRUE(Job.SetToolOption("debug", "pict"));
  EXPECT_EQ(TFFLogger::Get().GetLogLevel(), llDebug);
}

TEST_F(JobTest, FindCodecChecksNameTypeAndExperimentalRule) {
  // The -7 sentinel shows that an unknown name leaves id untouched, while an empty name succeeds
  // with AV_CODEC_ID_NONE.
  int id = -7;
  EXPECT_FALSE(Job.FindCodec("mp2", AVMEDIA_TYPE_VIDEO, 0, true, id));
  EXPECT_EQ(Job.LastErrMsg, "Invalid encoder type 'mp2'");
  EXPECT_FALSE(Job.FindCodec("no_such_codec", AVMEDIA_TYPE_VIDEO, 0, false, id));
  EXPECT_EQ(Job.LastErrMsg, "Unknown decoder 'no_such_codec'");
  EXPECT_EQ(id, -7);
  ASSERT_TRUE(Job.FindCodec("", AVMEDIA_TYPE_VIDEO, 0, false, id));
  EXPECT_EQ(id, AV_CODEC_ID_NONE);
  ASSERT_TRUE(Job.FindCodec("mpeg4", AVMEDIA_TYPE_VIDEO, 0, true, id));
  EXPECT_EQ(id, AV_CODEC_ID_MPEG4);

  // The native Vorbis encoder is experimental; libvorbis is the default one for its id.
  EXPECT_FALSE(Job.FindCodec("vorbis", AVMEDIA_TYPE_AUDIO, -1, true, id));
  // A strictness of -1, which is below experimental, refuses the native encoder, and the message
  // names the default encoder for that id.
  EXPECT_EQ(Job.LastErrMsg,
            "encoder 'vorbis' is experimental and might produce bad results.\r\n"
            "Add '-strict experimental' if you want to use it.\r\n"
            "Or use the non experimental encoder 'libvorbis'.");
  // For a decoder, the message offers no alternative.
  EXPECT_FALSE(Job.FindCodec("sonic", AVMEDIA_TYPE_AUDIO, 0, false, id));
  EXPECT_EQ(Job.LastErrMsg,
            "decoder 'sonic' is experimental and might produce bad results.\r\n"
            "Add '-strict experimental' if you want to use it.");
  ASSERT_TRUE(Job.SetToolOption("strict", "experimental"));
  // The "strict" tool option lands in the video set, and its value now lets the experimental
  // encoder through.
  ASSERT_TRUE(Job.FindCodec("vorbis", AVMEDIA_TYPE_AUDIO, Job.CodecSet(0)->strict_std_compliance,
                            true, id));
  EXPECT_EQ(id, AV_CODEC_ID_VORBIS);
}

TEST_F(JobTest, PrivateOptionsOfTheChosenEncoderAreKeptForItsOpening) {
  Job.SetOption("vcodec", "libx264");
  Job.SetOption("acodec", "libmp3lame");
  ASSERT_TRUE(Job.SetToolOption("crf", "20"));
  ASSERT_TRUE(Job.SetToolOption("preset", "veryfast"));
  ASSERT_TRUE(Job.SetToolOption("reservoir", "0"));
  // The failed crf value is neither kept nor recorded, so the video dictionary holds only crf 20
  // and the preset.
  EXPECT_FALSE(Job.SetToolOption("crf", "abc"));
  EXPECT_TRUE(Logged("Invalid value \"abc\" for option \"crf\"", llError));
  EXPECT_EQ(Job.Recorded(), (std::vector<std::string>{"crf", "preset", "reservoir"}));

  AVDictionary* video = Job.PrivateOptionsFor("libx264");
  EXPECT_EQ(ff::av_dict_count(video), 2);
  EXPECT_STREQ(ff::av_dict_get(video, "crf", nullptr, 0)->value, "20");
  AVDictionary* audio = Job.PrivateOptionsFor("libmp3lame");
  EXPECT_STREQ(ff::av_dict_get(audio, "reservoir", nullptr, 0)->value, "0");
  // An encoder with no kept options gives a null dictionary.
  EXPECT_EQ(Job.PrivateOptionsFor("mpeg4"), nullptr);

  // The kept values open the encoder and are all consumed by it.
  auto encoder = Encoder("libx264");
  encoder->width = 64;
  encoder->height = 64;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = {1, 25};
  {
    std::lock_guard guard(CodecLock());
    ASSERT_GE(ff::avcodec_open2(encoder.get(), encoder->codec, &video), 0);
  }
  EXPECT_EQ(ff::av_dict_count(video), 0);
  ff::av_dict_free(&video);
  ff::av_dict_free(&audio);
}

TEST_F(JobTest, PrivateOptionsBeforeAnEncoderIsChosen) {
  // With no video encoder chosen, a libx264 private option is still accepted and kept.
  ASSERT_TRUE(Job.SetToolOption("x264-params", "keyint=30"));
  AVDictionary* options = Job.PrivateOptionsFor("libx264");
  EXPECT_STREQ(ff::av_dict_get(options, "x264-params", nullptr, 0)->value, "keyint=30");
  ff::av_dict_free(&options);
  // A chosen encoder without that option: the name stays unknown.
  Job.SetOption("vcodec", "mpeg4");
  // Once mpeg4 is chosen, crf belongs to no chosen encoder, so it is refused.
  EXPECT_FALSE(Job.SetToolOption("crf", "20"));
}
