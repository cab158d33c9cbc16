// Targets: the container, codecs, picture and rate-control values of a disc or tape format
// for a TV norm that is given or guessed.
#include <cmath>

#include "engine/custom_ffmpeg.h"
#include "media/ff.h"
#include "media/log_router.h"

namespace {

// Turns a target name such as "dvd" and a norm into a run of settings. SetTarget finds the
// target's column, settles the norm from the argument or by guessing from frame rates, then walks
// TargetRows in order. For each row it takes the PAL or other half of the cell and hands it to the
// option vocabulary, to the library option sets or straight to Opt fields. TNorm's order indexes
// NormRates, and TTargetKind's order is both the column of each row's Values and the index into
// TargetNames.
enum TNorm { nmPal, nmNtsc, nmFilm };

const char* const NormRates[] = {"25", "30000/1001", "24000/1001"};

enum TTargetKind { tkVcd, tkSvcd, tkDvd, tkDv, tkDv50, tkCount };
const char* const TargetNames[tkCount] = {"vcd", "svcd", "dvd", "dv", "dv50"};

enum TRowKind {
  rkOption,      // through the option vocabulary
  rkTool,        // through the library option sets, result not checked
  rkRate,        // "r" with the norm's rate
  rkSampleRate,
  rkChannels,    // "2": two; "2?": one becomes two
  rkPreload,
  rkAspect,
};

// One setting per row, applied top to bottom; per target a value, "PAL|other" for values that
// depend on the norm, or null for unchanged.
struct TTargetRow {
  TRowKind Kind;
  const char* Key;
  const char* Values[tkCount];
};

// The rkRate row has empty but non-null cells so that it runs for every target; its value comes
// from NormRates, not from the cell.
const TTargetRow TargetRows[] = {
    {rkOption, "vcodec", {"mpeg1video", "mpeg2video", "mpeg2video", nullptr, nullptr}},
    {rkOption, "acodec", {"mp2", "mp2", "ac3", nullptr, nullptr}},
    {rkOption, "f", {"vcd", "svcd", "dvd", "dv", "dv"}},
    {rkOption, "s", {"352x288|352x240", "480x576|480x480", "720x576|720x480", "720x576|720x480",
                     "720x576|720x480"}},
    {rkRate, "r", {"", "", "", "", ""}},
    {rkOption, "pix_fmt", {nullptr, nullptr, nullptr, "yuv420p|yuv411p", "yuv422p"}},
    {rkTool, "g", {"15|18", "15|18", "15|18", nullptr, nullptr}},
    {rkTool, "b", {"1150000", "2040000", "6000000", nullptr, nullptr}},
    {rkTool, "maxrate", {"1150000", "2516000", "9000000", nullptr, nullptr}},
    {rkTool, "minrate", {"1150000", "0", "0", nullptr, nullptr}},
    {rkTool, "bufsize", {"327680", "1835008", "1835008", nullptr, nullptr}},
    // The SVCD scan-offset flag is an option of the MPEG-2 encoder today.
    {rkTool, "scan_offset", {nullptr, "1", nullptr, nullptr, nullptr}},
    {rkTool, "ab", {"224000", "224000", "448000", nullptr, nullptr}},
    {rkSampleRate, "ar", {"44100", "44100", "48000", "48000", "48000"}},
    {rkChannels, "ac", {"2", "2?", "2?", "2", "2"}},
    {rkTool, "packetsize", {"2324", "2324", "2048", nullptr, nullptr}},
    {rkTool, "muxrate", {"1411200", nullptr, "10080000", nullptr, nullptr}},
    {rkPreload, "muxpreload", {"0.44", nullptr, nullptr, nullptr, nullptr}},
    {rkAspect, "aspect", {"4:3", "4:3", "16:9", nullptr, nullptr}},
};

// Splits at the first bar: PAL takes the left half, NTSC and film the right, so "352x288|352x240"
// gives 352x288 for PAL and 352x240 otherwise; a cell with no bar is returned whole.
std::string NormValue(const char* value, TNorm norm) {
  const std::string text = value;
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return text;
  return norm == nmPal ? text.substr(0, bar) : text.substr(bar + 1);
}

// Frame rate in thousandths of a frame per second, rounded: 30000/1001 gives 29970, 24000/1001
// gives 23976 and 25/1 gives 25000; den must not be zero.
int RateCode(int num, int den) {
  return static_cast<int>(std::lround(static_cast<double>(num) * 1000.0 / den));
}

}  // namespace

void TCustomFFmpeg::SetTarget(const std::string& target, const std::string& norm,
                              const std::string& fallbackNorm) {
  // Linear search over TargetNames; the index found is the column read from every row below.
  int kind = 0;
  while (kind < tkCount && target != TargetNames[kind]) ++kind;
  if (kind == tkCount) throw FFmpegException("Unknown target type");

  TNorm tvNorm;
  if (norm == "pal") {
    tvNorm = nmPal;
  } else if (norm == "ntsc") {
    tvNorm = nmNtsc;
  } else if (norm == "film") {
    tvNorm = nmFilm;
  } else {
    // The guess starts from the requested output rate, and RateCode divides by Den, so a zero
    // denominator is refused first.
    if (Opt.FrameRate.Den == 0) throw FFmpegException("frame_rate is invalid.");
    int guess = -1;
    auto classify = [&guess](int rate) {
      // Only these three exact codes count: 23976 maps to NTSC, not film, and any other rate
      // leaves the guess open.
      if (rate == 23976 || rate == 29970) guess = nmNtsc;
      if (rate == 25000) guess = nmPal;
    };
    classify(RateCode(Opt.FrameRate.Num, Opt.FrameRate.Den));
    for (const TInputFile& input : InputFiles) {
      // The scan ends as soon as a norm is guessed, or at the first input that has no open
      // context.
      if (guess >= 0 || !input.Ctx) break;
      for (unsigned i = 0; i < input.Ctx->nb_streams && guess < 0; ++i) {
        AVStream* stream = input.Ctx->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        const AVRational rate = ff::av_guess_frame_rate(input.Ctx, stream, nullptr);
        if (rate.num > 0 && rate.den > 0) classify(RateCode(rate.num, rate.den));
      }
    }
    // No rate decided it: "film" and "ntsc" pick those norms, and any other fallback text means
    // PAL.
    if (guess < 0) guess = fallbackNorm == "film" ? nmFilm : fallbackNorm == "ntsc" ? nmNtsc : nmPal;
    tvNorm = static_cast<TNorm>(guess);
    if (Opt.Verbose > 0)
      TFFLogger::Get().LogFmt(this, llVerbose, "Assuming %s for target.",
                              tvNorm == nmPal ? "PAL" : "NTSC");
  }

  for (const TTargetRow& row : TargetRows) {
    const char* cell = row.Values[kind];
    if (!cell) continue;
    const std::string value = NormValue(cell, tvNorm);
    switch (row.Kind) {
      case rkOption: SetOption(row.Key, value); break;
      // The bool from SetToolOption is dropped, so a value the libraries refuse does not stop the
      // target.
      case rkTool: SetToolOption(row.Key, value); break;
      case rkRate: SetOption("r", NormRates[tvNorm]); break;
      case rkSampleRate: Opt.AudioSampleRate = std::stoi(value); break;
      case rkChannels:
        // Under "2" the output always gets two channels; under "2?" only a mono setting becomes
        // stereo, and any other count stays as it was.
        if (value == "2" || Opt.AudioChannels == 1) Opt.AudioChannels = 2;
        break;
      case rkPreload: Opt.MuxPreload = std::stof(value); break;
      case rkAspect:
        // An aspect ratio already given wins; otherwise "4:3" gives 4/3 and any other cell text
        // gives 16/9.
        if (Opt.FrameAspectRatio == 0) {
          Opt.FrameAspectRatio = value == "4:3" ? 4.0f / 3.0f : 16.0f / 9.0f;
          LogText(llInfo, "Assuming " + value + " for aspect ratio");
        }
        break;
    }
  }
}
