// The clips mkfixture writes. Every video shows the frame-number pattern (clip_writer.cpp) and
// every audio stream is a sine tone at ToneAmplitude (0.5 of full scale), all starting at 0.
//
//   mpeg4_mp3.avi     AVI, MPEG-4 Part 2 320x240 25 fps 3 s + MP3 (libmp3lame) 44.1 kHz stereo
//                     440 Hz left / 880 Hz right
//   h264_aac.mp4      MP4, H.264 (libx264) 320x240 25 fps 3 s, a key frame every 12 frames
//                     (scene cut off) with P and B frames between + AAC 48 kHz stereo 440/880 Hz
//   pal_mpeg2.mpg     MPEG-PS, MPEG-2 720x576 25 fps 2 s + MP2 48 kHz stereo 440/880 Hz
//   ntsc_mpeg2.mpg    MPEG-PS, MPEG-2 720x480 30000/1001 fps 2 s + MP2 48 kHz stereo 440/880 Hz
//   ts_jump.ts        MPEG-TS, MPEG-2 320x240 25 fps 4 s + MP2 48 kHz stereo 440/880 Hz; the
//                     packets of the second half (from 2 s) carry timestamps shifted by +30 s
//   tone48k.wav       WAV, PCM s16le 48 kHz stereo 3 s, 440 Hz left / 880 Hz right
//   tone44k.mp3       MP3 only, libmp3lame 44.1 kHz stereo 3 s, 440 Hz left / 880 Hz right
//   video_only.mkv    Matroska, MPEG-4 Part 2 320x240 25 fps 3 s, no audio
//   two_audio.mkv     Matroska, MPEG-4 Part 2 320x240 25 fps 3 s + audio A: MP2 48 kHz stereo
//                     3 s 440/880 Hz (125 frames) + audio B: AAC 44.1 kHz stereo 1.5 s
//                     660/1320 Hz (65 frames)
//   long60.mp4        MP4, MPEG-4 Part 2 64x48 5 fps 60 s + AAC 8 kHz mono 440 Hz, 16 kbit/s
//   long90.mp4        MP4, MPEG-4 Part 2 64x48 5 fps 90 s + AAC 8 kHz mono 440 Hz, 16 kbit/s
//   odd321x241.mkv    Matroska, FFV1 (lossless, yuv420p) 321x241 25 fps 2 s, no audio
//   sar16x15.mp4      MP4, MPEG-4 Part 2 720x576 25 fps 1 s, sample aspect 16:15 (codec and
//                     stream) + AAC 48 kHz stereo 440/880 Hz
//   vcd.dat           MPEG-PS (VCD muxer), MPEG-1 352x288 25 fps 2 s + MP2 44.1 kHz stereo
//                     224 kbit/s 440/880 Hz
//   vcd_sparse.dat    MPEG-PS (VCD muxer), MPEG-1 352x288 25 fps 3 s, 15-picture groups with two
//                     B-pictures between anchors + MP2 44.1 kHz stereo 224 kbit/s; PES packets
//                     carry times only every 0.47 s or more, as disc muxers write them
//   pulldown.mpg      MPEG-PS, MPEG-2 352x240 film (24000/1001 fps) 2 s in a 30000/1001 fps
//                     interlaced sequence with 3:2 pulldown flags, two B-pictures + MP2 48 kHz
//   h264_bframes.mkv  Matroska, H.264 320x240 25 fps 2 s with two B-pictures between anchors
//                     in every group + AC-3 48 kHz stereo
//   fields_flagged.mkv   Matroska, MPEG-2 320x240 25 fps 2 s, interlaced: the bottom field
//                     shows the bar a quarter of the width further on; coded as interlaced
//                     pictures, top field first + MP2 48 kHz stereo
//   fields_unflagged.mkv the same pictures coded as progressive ones (no interlaced flag)
//   bench720p.mp4     (--bench only) MP4, H.264 1280x720 25 fps 10 s, textured moving
//                     background below the band + AAC 48 kHz stereo 440/880 Hz
//   flash_click.mkv   (--bench only) Matroska, MPEG-4 320x240 25 fps 30 s whose picture below the
//                     band is white at every whole second + AAC 48 kHz stereo, silent but for
//                     10 ms of 440/880 Hz at every whole second (A/V sync)
#include "clip.h"

namespace mkfixture {

namespace {

constexpr AVRational Pal{25, 1};
constexpr AVRational Ntsc{30000, 1001};
constexpr AVRational NoAspect{0, 1};
constexpr AVPixelFormat AnyFormat = AV_PIX_FMT_NONE;

TVideoSpec Mpeg4(int width, int height, AVRational rate, long bitRate) {
  return {"mpeg4", width, height, rate, bitRate, 12, 0, NoAspect, AnyFormat, {}};
}

TVideoSpec Mpeg2(int width, int height, AVRational rate, long bitRate) {
  return {"mpeg2video", width, height, rate, bitRate, 12, 0, NoAspect, AnyFormat, {}};
}

TVideoSpec H264(int width, int height) {
  TVideoSpec spec{"libx264", width, height, Pal, 0, 12, 2, NoAspect, AnyFormat, {}};
  spec.Options = {{"preset", "veryfast"}, {"crf", "23"}, {"x264-params", "scenecut=0"}};
  return spec;
}

// Film at 24000/1001 fps, two B-pictures between anchors (written with 3:2 pulldown flags).
TVideoSpec Mpeg2Film(int width, int height) {
  return {"mpeg2video", width, height, {24000, 1001}, 1500000, 12, 2, NoAspect, AnyFormat, {}};
}

// B-pictures in every group (no adaptive B-frame decision), with the default pyramid.
TVideoSpec H264BFrames(int width, int height) {
  TVideoSpec spec{"libx264", width, height, Pal, 0, 12, 2, NoAspect, AnyFormat, {}};
  spec.Options = {{"preset", "veryfast"}, {"crf", "23"}, {"x264-params", "scenecut=0:b-adapt=0:bframes=2"}};
  return spec;
}

TAudioSpec Tone(const char* encoder, int rate, long bitRate, double seconds = 0, double left = 440,
                double right = 880) {
  return {encoder, rate, 2, seconds, {left, right}, bitRate};
}

TAudioSpec MonoTone(const char* encoder, int rate, long bitRate) {
  return {encoder, rate, 1, 0, {440, 440}, bitRate};
}

TVideoSpec WithAspect(TVideoSpec spec, AVRational aspect) {
  spec.SampleAspect = aspect;
  return spec;
}

TVideoSpec WithFields(TVideoSpec spec, TVideoSpec::TFields fields) {
  spec.Fields = fields;
  if (fields == TVideoSpec::Flagged) spec.Options = {{"flags", "+ildct+ilme"}};
  return spec;
}

TVideoSpec Textured(TVideoSpec spec) {
  spec.Textured = true;
  return spec;
}

TVideoSpec Flashing(TVideoSpec spec) {
  spec.Flashes = true;
  return spec;
}

TAudioSpec Clicking(TAudioSpec spec) {
  spec.Clicks = true;
  return spec;
}

}  // namespace

const std::vector<TClipSpec>& ClipTable() {
  const TVideoSpec ffv1{"ffv1", 321, 241, Pal, 0, 12, 0, NoAspect, AV_PIX_FMT_YUV420P, {}};
  const TVideoSpec mpeg1{"mpeg1video", 352, 288, Pal, 1150000, 12, 0, NoAspect, AnyFormat, {}};
  const TVideoSpec vcdGop{"mpeg1video", 352, 288, Pal, 1150000, 15, 2, NoAspect, AnyFormat, {}};
  // clang-format off
  static const std::vector<TClipSpec> table = {
      {"mpeg4_mp3.avi",  "avi",      3,  {Mpeg4(320, 240, Pal, 400000)},  {Tone("libmp3lame", 44100, 128000)}},
      {"h264_aac.mp4",   "mp4",      3,  {H264(320, 240)},                {Tone("aac", 48000, 128000)}},
      {"pal_mpeg2.mpg",  "vob",      2,  {Mpeg2(720, 576, Pal, 2000000)}, {Tone("mp2", 48000, 192000)}},
      {"ntsc_mpeg2.mpg", "vob",      2,  {Mpeg2(720, 480, Ntsc, 2000000)}, {Tone("mp2", 48000, 192000)}},
      {"ts_jump.ts",     "mpegts",   4,  {Mpeg2(320, 240, Pal, 600000)},  {Tone("mp2", 48000, 192000)}, 30},
      {"tone48k.wav",    "wav",      3,  {},                              {Tone("pcm_s16le", 48000, 0)}},
      {"tone44k.mp3",    "mp3",      3,  {},                              {Tone("libmp3lame", 44100, 128000)}},
      {"video_only.mkv", "matroska", 3,  {Mpeg4(320, 240, Pal, 400000)},  {}},
      {"two_audio.mkv",  "matroska", 3,  {Mpeg4(320, 240, Pal, 400000)},
                                         {Tone("mp2", 48000, 192000), Tone("aac", 44100, 96000, 1.5, 660, 1320)}},
      {"long60.mp4",     "mp4",      60, {Mpeg4(64, 48, {5, 1}, 40000)},  {MonoTone("aac", 8000, 16000)}},
      {"long90.mp4",     "mp4",      90, {Mpeg4(64, 48, {5, 1}, 40000)},  {MonoTone("aac", 8000, 16000)}},
      {"odd321x241.mkv", "matroska", 2,  {ffv1},                          {}},
      {"sar16x15.mp4",   "mp4",      1,  {WithAspect(Mpeg4(720, 576, Pal, 1500000), {16, 15})},
                                         {Tone("aac", 48000, 128000)}},
      {"vcd.dat",        "vcd",      2,  {mpeg1},                         {Tone("mp2", 44100, 224000)}},
      {"fields_flagged.mkv", "matroska", 2, {WithFields(Mpeg2(320, 240, Pal, 1500000), TVideoSpec::Flagged)},
                                         {Tone("mp2", 48000, 128000)}},
      {"fields_unflagged.mkv", "matroska", 2, {WithFields(Mpeg2(320, 240, Pal, 1500000), TVideoSpec::Unflagged)},
                                         {Tone("mp2", 48000, 128000)}},
      {"vcd_sparse.dat", "vcd",      3,  {vcdGop},                        {Tone("mp2", 44100, 224000)}, 0, false,
                                         TPostProcess::SparseTimes},
      {"pulldown.mpg",   "vob",      2,  {Mpeg2Film(352, 240)},          {Tone("mp2", 48000, 192000)}, 0, false,
                                         TPostProcess::Pulldown},
      {"h264_bframes.mkv", "matroska", 2, {H264BFrames(320, 240)},      {Tone("ac3", 48000, 192000)}},
      {"bench720p.mp4",  "mp4",      10, {Textured(H264(1280, 720))},     {Tone("aac", 48000, 128000)}, 0, true},
      {"flash_click.mkv", "matroska", 30, {Flashing(Mpeg4(320, 240, Pal, 400000))},
       {Clicking(Tone("aac", 48000, 128000))}, 0, true},
  };
  // clang-format on
  return table;
}

}  // namespace mkfixture
