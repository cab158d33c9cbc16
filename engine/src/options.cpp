// The option vocabulary of a job: SetOption dispatches each name, in table order, to its
// parser; names the table does not know go to the libraries' option sets.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/custom_ffmpeg.h"
#include "media/ff.h"
#include "media/frame_hook.h"
#include "media/log_router.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using platform::Format;
using platform::Trim;

// Every rejected value in this file ends here as an FFmpegException, so the option being set is
// abandoned and nothing after the failing check is stored.
[[noreturn]] void Fail(const std::string& message) { throw FFmpegException(message); }

// Decimal integer (or 0x / $ hexadecimal), surrounding blanks allowed.
bool TryInt64(const std::string& value, int64_t& result) {
  // Blanks around the number are trimmed first, so " 42 " parses as 42, while "4 2" still fails at
  // the end check below.
  const std::string text = Trim(value);
  const char* start = text.c_str();
  bool negative = false;
  // The sign is taken here rather than by strtoull, so the magnitude is parsed unsigned and the
  // range test below can allow one more on the negative side.
  if (*start == '+' || *start == '-') negative = *start++ == '-';
  int base = 10;
  // Two hexadecimal spellings are accepted: "$1F" and "0x1F" both give 31, and a sign may come
  // before either, so "-$10" gives -16.
  if (*start == '$') {
    base = 16;
    ++start;
  } else if (start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) {
    base = 16;
    start += 2;
  }
  // Requiring a digit at once stops strtoull from accepting what it would take on its own: a
  // second sign, blanks after the sign, or nothing at all, as in "-". In base 10 a hex letter
  // passes this test, but strtoull stops at it and the end check then fails.
  if (!std::isxdigit(static_cast<unsigned char>(*start))) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(start, &end, base);
  // The whole text must be consumed and must fit in 64 unsigned bits; "12abc" and values above
  // 2^64-1 are refused.
  if (*end != '\0' || errno == ERANGE) return false;
  // A negative magnitude may reach 2^63 so that the most negative int64 is accepted; positive
  // values stop at 2^63-1.
  if (magnitude > (negative ? 9223372036854775808ull : 9223372036854775807ull)) return false;
  // The negation is done in unsigned arithmetic, where it wraps, and the cast then gives the
  // negative value; for a magnitude of 2^63 the result is the most negative int64.
  result = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

int64_t ToInt64(const std::string& value) {
  int64_t result = 0;
  // Unlike TryInt64, a failure throws, and the message quotes the rejected text.
  if (!TryInt64(value, result)) Fail(Format("'%s' is not a valid integer value", value.c_str()));
  return result;
}

int ToInt(const std::string& value) {
  int64_t result = 0;
  // The range is checked on the 64-bit result, so "3000000000" is a valid integer text but is
  // still refused here because it does not fit in an int.
  if (!TryInt64(value, result) || result < INT32_MIN || result > INT32_MAX)
    Fail(Format("'%s' is not a valid integer value", value.c_str()));
  return static_cast<int>(result);
}

bool TryDouble(const std::string& value, double& result) {
  const std::string text = Trim(value);
  // An empty or blank-only value is refused before strtod, which would otherwise return 0 with
  // nothing consumed.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  result = std::strtod(text.c_str(), &end);
  // Only a fully consumed, finite number passes: "1.5" is accepted, while "1.5x", "inf", "nan" and
  // an overflowing "1e999" are refused.
  return *end == '\0' && errno != ERANGE && std::isfinite(result);
}

double ToDouble(const std::string& value) {
  double result = 0;
  if (!TryDouble(value, result))
    Fail(Format("'%s' is not a valid floating point value", value.c_str()));
  return result;
}

// Only the exact text "0" is false; an empty value, "false" or "no" all count as true.
bool ToBool(const std::string& value) { return value != "0"; }

int64_t ParseTimeValue(const std::string& name, const std::string& value, bool duration) {
  int64_t result = 0;
  // The library parses the text into microseconds, and the flag picks the mode. Duration mode
  // reads forms such as "90" or "00:01:30", both giving 90000000. Date mode reads a calendar time.
  // The flag also picks the word shown in the error.
  if (ff::av_parse_time(&result, value.c_str(), duration ? 1 : 0) < 0)
    Fail(Format("Invalid %s specification for %s: %s", duration ? "duration" : "date",
                name.c_str(), value.c_str()));
  return result;
}

// Width, one separator, height; whatever follows is a comment ("480*272  (PSP …)"). Named
// sizes ("vga", "hd720") go to the library.
bool ParseFrameSize(const std::string& value, int& width, int& height) {
  const char* text = value.c_str();
  // A leading digit takes the numeric path. For "480*272  (PSP …)", strtol stops at '*', the
  // character after it is a digit, the height reads as 272, and the rest of the text is ignored.
  if (std::isdigit(static_cast<unsigned char>(*text))) {
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    // Any single non-digit character may separate the two sides, but the height must start right
    // after it, so "1920x" and "1920 x 1080" go to the library instead.
    if (*end != '\0' && std::isdigit(static_cast<unsigned char>(end[1]))) {
      const long h = std::strtol(end + 1, nullptr, 10);
      // Both sides must be positive and fit in an int; otherwise the text goes to the library,
      // which makes the final decision.
      if (w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX) {
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
      }
    }
  }
  // Named sizes, and anything the numeric path did not take, go to av_parse_video_size, which
  // writes width and height itself when it succeeds.
  return ff::av_parse_video_size(&width, &height, text) >= 0;
}

// C integer in base 0 at text, advancing it; leaves text where reading stopped.
int ReadCInt(const char*& text) {
  // Base 0 follows C rules, so "0x10" reads as 16 and "010" as 8. When no digits are found, end
  // equals text, the result is 0 and the position does not move.
  char* end = nullptr;
  const long result = std::strtol(text, &end, 0);
  text = end;
  return static_cast<int>(result);
}

// Steps over one separator character but never past the terminator, so any fields missing from a
// short value read as 0.
void SkipOne(const char*& text) {
  if (*text) ++text;
}

uint32_t ParseTag(const std::string& value, const char* kind) {
  // Exactly four characters are required; the callers skip empty values before they get here.
  if (value.size() != 4) Fail(Format("%s tag parameter must be 4 chars", kind));
  uint32_t tag = 0;
  // The first character goes into the lowest byte: "abcd" becomes 'a' | 'b'<<8 | 'c'<<16 |
  // 'd'<<24, which is the order the four bytes have in little-endian memory.
  for (int i = 3; i >= 0; --i) tag = (tag << 8) | static_cast<unsigned char>(value[i]);
  return tag;
}

void ParseMatrix(const std::string& value, std::vector<uint16_t>& matrix) {
  // The matrix is reset to 64 zeros first. A failed parse therefore leaves the coefficients read
  // so far, followed by zeros.
  matrix.assign(64, 0);
  const char* text = value.c_str();
  // Each coefficient is read with atoi at the current position, and then the next comma is found.
  // The 64th coefficient needs no comma after it, and anything that follows it is ignored.
  for (int i = 0; i < 64; ++i) {
    matrix[i] = static_cast<uint16_t>(std::atoi(text));
    if (i == 63) break;
    text = std::strchr(text, ',');
    // With fewer than 64 values the parse fails, naming the coefficient after which no comma was
    // found; for "1,2,3" that is coefficient 2.
    if (!text) Fail(Format("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
    ++text;
  }
}

void LogFormatList(bool pixel) {
  char line[512];
  if (pixel) {
    // Passing the NONE format makes the library write the column heading line, which is printed
    // before one line per descriptor.
    ff::av_get_pix_fmt_string(line, sizeof line, AV_PIX_FMT_NONE);
    LogText(llInfo, Trim(line));
    for (const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_next(nullptr); desc;
         desc = ff::av_pix_fmt_desc_next(desc)) {
      ff::av_get_pix_fmt_string(line, sizeof line, ff::av_pix_fmt_desc_get_id(desc));
      LogText(llInfo, Trim(line));
    }
  } else {
    // The sample loop starts at NONE to get the same heading line, then walks through each format
    // up to the count.
    for (int fmt = AV_SAMPLE_FMT_NONE; fmt < AV_SAMPLE_FMT_NB; ++fmt) {
      ff::av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(fmt));
      LogText(llInfo, Trim(line));
    }
  }
}

void AddBitstreamFilter(const std::string& value, std::vector<TBitstreamFilterSpec>& list) {
  // A value that begins with '=' has no name, so it is skipped without an error.
  if (!value.empty() && value[0] == '=') return;
  // Only the name before the first '=' is looked up and stored; "aac_adtstoasc=x" is kept as
  // "aac_adtstoasc".
  const std::string name = value.substr(0, value.find('='));
  if (name.empty() || !ff::av_bsf_get_by_name(name.c_str()))
    Fail(Format("Unknown bitstream filter %s", Trim(value).c_str()));
  list.push_back({name});
}

void SetCodecName(const std::string& value, std::string& name, bool& copy) {
  // The name is cleared first, so "copy" leaves no earlier codec name behind. Any other value
  // names the codec, and the copy flag keeps whatever it already held.
  name.clear();
  if (value == "copy")
    copy = true;
  else
    name = value;
}

void Crop(TRunOptions& opt, const std::string& name, const std::string& value) {
  const int band = ToInt(value);
  // A band of zero or less is ignored without a message.
  if (band <= 0) return;
  const bool vertical = name == "croptop" || name == "cropbottom";
  // The band must be smaller than the current size, and earlier crops have already reduced that
  // size. With width 720, "cropleft 8" leaves 712, and a later "cropright 712" then fails. The
  // size comes from "s" or from the last opened input.
  if (vertical ? band >= opt.FrameHeight : band >= opt.FrameWidth)
    Fail(std::string(vertical ? "Vertical" : "Horizontal") +
         " crop dimensions are outside the range of the original image.\n"
         "Remember to crop first and scale second.");
  LogText(llWarning, "CropXXX is deprecated in favor of the crop avfilter");
  if (name == "croptop") opt.FrameTopBand = band;
  if (name == "cropbottom") opt.FrameBottomBand = band;
  if (name == "cropleft") opt.FrameLeftBand = band;
  if (name == "cropright") opt.FrameRightBand = band;
  (vertical ? opt.FrameHeight : opt.FrameWidth) -= band;
}

// Options that have no effect here are accepted and only noted in the log.
void DoNothing(const std::string& name) { LogText(llInfo, "Do nothing: option - " + name); }

// "newvideo", "newaudio", "newsubtitle": a stream for the last output. A joined output repeats its
// entry once per input; the stream goes to the entry that owns the context, and the repeats take
// over its stream tables again.
void AddStreamToLastOutput(TCustomFFmpeg& job, void (TCustomFFmpeg::*create)(TOutputFile&)) {
  if (job.OutputFiles.empty()) Fail("At least one output file must be specified");
  // Several entries may share the last output's context; the owner is the entry with that context
  // that is not marked Shared.
  AVFormatContext* ctx = job.OutputFiles.back().Ctx;
  auto owner =
      std::find_if(job.OutputFiles.begin(), job.OutputFiles.end(),
                   [ctx](const TOutputFile& file) { return file.Ctx == ctx && !file.Shared; });
  if (owner == job.OutputFiles.end()) Fail("At least one output file must be specified");
  auto share = [&] {
    for (TOutputFile& file : job.OutputFiles) {
      if (&file == &*owner || file.Ctx != ctx) continue;
      file = *owner;
      file.Shared = true;
    }
  };
  // The creator runs on the owner only. Afterwards every other entry with the same context is
  // overwritten by a copy of the owner and marked Shared, so all of them carry the new stream
  // tables.
  try {
    (job.*create)(*owner);
  } catch (...) {
    share();  // a creator that fails may have added the stream already
    throw;
  }
  share();
}

using TOptionHandler = void (*)(TCustomFFmpeg& job, const std::string& name,
                                const std::string& value);
struct TOptionEntry {
  // Matched against the option name exactly, case included.
  const char* Name;
  // Receives the job, the option name as given and the raw value text.
  TOptionHandler Handler;
};

}  // namespace

// The table is a function-local static built on the first call. Lookup is a linear scan with exact
// comparison, and the first entry with that name wins. Only names missing from the table reach
// SetToolOption.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
  // Handlers are lambdas of this member function, so they reach the job's protected state.
  static const TOptionEntry table[] = {
      {"L", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"h", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"version", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"formats", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"codecs", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"bsfs", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"protocols", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"filters", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"loglevel",
       [](TCustomFFmpeg&, const std::string&, const std::string& v) {
         // An invalid level text is turned into the same exception type as every other bad value.
         try {
           TFFLogger::Get().SetLogLevelText(v);
         } catch (const std::invalid_argument& error) {
           Fail(error.what());
         }
       }},
      {"f",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.FileFormat = v;
         // "pgmyuv" becomes the image2 container plus PgmYuvCompat, which makes the next input
         // opening force the PGMYUV decoder id. The format applies to one input only, because
         // opening that input clears it.
         if (v == "pgmyuv") {
           j.Opt.FileFormat = "image2";
           j.Opt.PgmYuvCompat = true;
           LogText(llInfo, "pgmyuv format is deprecated, use image2");
         }
       }},
      {"i", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"y", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"map",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // Stream maps are capped at MaxFiles times MaxStreams in total.
         if (j.Opt.StreamMaps.size() >= static_cast<size_t>(j.MaxFiles()) * MaxStreams)
           Fail(Format("Too many stream maps (at most %d)", j.MaxFiles() * MaxStreams));
         TStreamMap map;
         const char* text = v.c_str();
         // "0:1" gives file 0, stream 1, and the same pair as the sync source, while "0:1:1:0"
         // names sync file 1, stream 0. Any single character separates the fields, and base 0
         // applies, so "0x1" is 1.
         map.FileIndex = ReadCInt(text);
         SkipOne(text);
         map.StreamIndex = ReadCInt(text);
         if (*text) {
           SkipOne(text);
           map.SyncFileIndex = ReadCInt(text);
           SkipOne(text);
           map.SyncStreamIndex = ReadCInt(text);
         } else {
           map.SyncFileIndex = map.FileIndex;
           map.SyncStreamIndex = map.StreamIndex;
         }
         j.Opt.StreamMaps.push_back(map);
       }},
      {"map_meta_data",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // At most one metadata map is allowed per permitted file.
         if (j.Opt.MetaDataMaps.size() >= static_cast<size_t>(j.MaxFiles()))
           Fail(Format("Too many metadata maps (at most %d)", j.MaxFiles()));
         TMetaDataMap map;
         const char* text = v.c_str();
         // The value is "out:in", with the output index first.
         map.OutFile = ReadCInt(text);
         SkipOne(text);
         map.InFile = ReadCInt(text);
         j.Opt.MetaDataMaps.push_back(map);
       }},
      {"t",
       [](TCustomFFmpeg& j, const std::string& n, const std::string& v) {
         // The duration also becomes the expected total; an input opened later replaces it only
         // when its own duration is longer.
         j.Opt.RecordingTime = ParseTimeValue(n, v, true);
         j.TotalDuration = j.Opt.RecordingTime;
       }},
      {"fs",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.LimitFileSize = ToInt64(v);
       }},
      {"ss",
       [](TCustomFFmpeg& j, const std::string& n, const std::string& v) {
         // Kept for the next input only: opening that input seeks to this position and then resets
         // the value to 0.
         j.Opt.StartTime = ParseTimeValue(n, v, true);
       }},
      {"itsoffset",
       [](TCustomFFmpeg& j, const std::string& n, const std::string& v) {
         // These microseconds go into the next input's time offset. With copyts the offset is used
         // alone; without it, the input's start position is also subtracted.
         j.Opt.InputTsOffset = ParseTimeValue(n, v, true);
       }},
      {"itsscale",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         const char* text = v.c_str();
         char* end = nullptr;
         const long stream = std::strtol(text, &end, 0);
         if (stream < 0 || stream >= MaxStreams)
           Fail(Format("stream index over MAX_STREAMS(%d)", MaxStreams));
         text = end;
         SkipOne(text);
         const double scale = std::strtod(text, nullptr);
         // The value is "stream:scale", filed under the input that will be opened next. Given
         // before the second input, "1:0.5" sets the scale of that input's stream 1 to 0.5.
         const size_t input = j.InputFiles.size();
         // The list grows so that an entry exists at the next input's index, which is where
         // opening that input looks for it.
         if (j.Opt.InputTsScale.size() <= input) j.Opt.InputTsScale.resize(input + 1);
         j.Opt.InputTsScale[input][stream] = scale;
       }},
      {"timestamp",
       [](TCustomFFmpeg& j, const std::string& n, const std::string& v) {
         // Date mode also yields microseconds; dividing by one million and rounding stores whole
         // seconds, so 1.5 s becomes 2.
         j.Opt.RecTimestamp = std::llround(ParseTimeValue(n, v, false) / 1000000.0);
       }},
      {"metadata",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // The value is split at the first '=', so "title=a=b" stores the key "title" with the
         // value "a=b". Repeated keys are appended, not merged.
         const size_t equals = v.find('=');
         if (equals == std::string::npos) Fail("Missing =");
         j.Opt.MetaData.emplace_back(v.substr(0, equals), v.substr(equals + 1));
       }},
      {"dframes",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.MaxFramesData = ToInt(v);
       }},
      {"benchmark", [](TCustomFFmpeg&, const std::string& n, const std::string&) { DoNothing(n); }},
      {"timelimit",
       [](TCustomFFmpeg&, const std::string&, const std::string&) {
         // Accepted, with only the warning as its effect.
         LogText(llWarning, "Warning: -timelimit not implemented");
       }},
      {"dump",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.DoPktDump = ToBool(v);
       }},
      {"hex",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.DoHexDump = ToBool(v);
       }},
      {"re",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.RateEmu = ToBool(v);
       }},
      {"loop_input",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.LoopInput = ToBool(v);
       }},
      {"loop_output",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.LoopOutput = ToInt(v);
       }},
      {"v",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.Verbose = ToInt(v);
       }},
      {"target",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         const std::string spec = Trim(v);
         // A norm prefix is split off: "pal-dvd" calls SetTarget with "dvd" and "pal". A value
         // without one of the three prefixes is passed whole with "auto". The third argument is
         // "ntsc" in every case.
         for (const char* norm : {"pal", "ntsc", "film"}) {
           const std::string prefix = std::string(norm) + "-";
           if (spec.compare(0, prefix.size(), prefix) == 0) {
             j.SetTarget(spec.substr(prefix.size()), norm, "ntsc");
             return;
           }
         }
         j.SetTarget(spec, "auto", "ntsc");
       }},
      {"threads",
       [](TCustomFFmpeg&, const std::string& n, const std::string&) {
         // Always rejected, whatever the value.
         Fail("TODO: option - " + n);
       }},
      {"vsync",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.VideoSyncMethod = ToInt(v);
       }},
      {"async",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.AudioSyncMethod = ToInt(v);
       }},
      {"adrift_threshold",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.AudioDriftThreshold = static_cast<float>(ToDouble(v));
       }},
      {"vglobal",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.VideoGlobalHeader = ToInt(v);
       }},
      {"copyts",
       [](TCustomFFmpeg& j, const std::string&, const std::string&) { j.Opt.CopyTs = true; }},
      {"shortest",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.OptShortest = ToBool(v);
       }},
      {"dts_delta_threshold",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.DtsDeltaThreshold = static_cast<float>(ToDouble(v));
       }},
      {"programid",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.OptProgramId = ToInt(v);
       }},
      {"xerror",
       [](TCustomFFmpeg& j, const std::string&, const std::string&) {
         j.Opt.ExitOnError = true;
       }},
      {"copyinkf",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.CopyInitialNonKeyframes = ToInt(v);
       }},
      {"b", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { j.SetBitRate(n, v); }},
      {"vb", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { j.SetBitRate(n, v); }},
      {"vframes",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.MaxFramesVideo = ToInt(v);
       }},
      {"r",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         AVRational rate{0, 0};
         // The library accepts a ratio such as "30000/1001", a plain number or a named rate. Zero
         // or negative parts are refused, and a rejected value leaves the previous rate in place.
         // The rate is also passed as "framerate" when the next input is opened.
         if (ff::av_parse_video_rate(&rate, v.c_str()) < 0 || rate.num <= 0 || rate.den <= 0)
           Fail("Incorrect frame rate");
         j.Opt.FrameRate = {rate.num, rate.den};
       }},
      {"s",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         int width = 0, height = 0;
         // The size is passed as "video_size" when the next input is opened, and that input's own
         // picture size then replaces it.
         if (!ParseFrameSize(v, width, height)) Fail("Incorrect frame size");
         j.Opt.FrameWidth = width;
         j.Opt.FrameHeight = height;
       }},
      {"aspect",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         double ratio = 0;
         // "16:9" gives about 1.778. A side that is not an integer, or a height of 0 or less,
         // yields 0. Without a colon, "1.5" is read as a decimal ratio. A result of 0 from any
         // path, "0:1" included, is rejected.
         const size_t colon = v.find(':');
         if (colon != std::string::npos) {
           int64_t x = 0, y = 0;
           if (!TryInt64(v.substr(0, colon), x)) x = 0;
           if (!TryInt64(v.substr(colon + 1), y)) y = 0;
           ratio = y <= 0 ? 0 : static_cast<double>(x) / static_cast<double>(y);
         } else if (!TryDouble(v, ratio)) {
           ratio = 0;
         }
         if (ratio == 0) Fail("Incorrect aspect ratio specification.");
         j.Opt.FrameAspectRatio = static_cast<float>(ratio);
       }},
      {"pix_fmt",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // "list" only logs the known formats and leaves the current format as it is.
         if (v == "list") return LogFormatList(true);
         const AVPixelFormat format = ff::av_get_pix_fmt(v.c_str());
         if (format == AV_PIX_FMT_NONE)
           Fail(Format("Unknown pixel format requested: %s", v.c_str()));
         // Also passed as "pixel_format" when the next input is opened, and then replaced by that
         // input's own format.
         j.Opt.FramePixFmt = format;
       }},
      {"croptop", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { Crop(j.Opt, n, v); }},
      {"cropbottom", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { Crop(j.Opt, n, v); }},
      {"cropleft", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { Crop(j.Opt, n, v); }},
      {"cropright", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { Crop(j.Opt, n, v); }},
      {"padtop", [](TCustomFFmpeg&, const std::string&, const std::string&) { Fail("Please use vfilters=pad"); }},
      {"padbottom", [](TCustomFFmpeg&, const std::string&, const std::string&) { Fail("Please use vfilters=pad"); }},
      {"padleft", [](TCustomFFmpeg&, const std::string&, const std::string&) { Fail("Please use vfilters=pad"); }},
      {"padright", [](TCustomFFmpeg&, const std::string&, const std::string&) { Fail("Please use vfilters=pad"); }},
      {"padcolor", [](TCustomFFmpeg&, const std::string&, const std::string&) { Fail("Please use vfilters=pad"); }},
      {"intra",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.IntraOnly = ToBool(v);
       }},
      {"vn",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.VideoDisable = ToBool(v);
       }},
      {"vdt",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.VideoDiscard = ToInt(v);
       }},
      {"qscale",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         const double scale = ToDouble(v);
         // The valid range is (0, 255]: 0 is refused and 255 is accepted.
         if (!(scale > 0 && scale <= 255)) Fail("qscale must be > 0.0 and <= 255");
         j.Opt.VideoQScale = static_cast<float>(scale);
       }},
      {"rc_override",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.VideoRcOverrideString = v;
       }},
      {"vcodec",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // The decoder name is used when the next input is opened, and opening clears it
         // afterwards.
         SetCodecName(v, j.Opt.VideoCodecName, j.Opt.VideoStreamCopy);
       }},
      {"me_threshold",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.MeThreshold = ToInt(v);
       }},
      {"sameq",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.SameQuality = ToBool(v);
       }},
      {"pass",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         const int pass = ToInt(v);
         if (pass != 1 && pass != 2) Fail("pass number can be only 1 or 2");
         j.Opt.DoPass = pass;
       }},
      {"passlogfile",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.PassLogFileName = v;
       }},
      {"deinterlace",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.DoDeinterlace = ToBool(v);
       }},
      {"psnr",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.DoPsnr = ToBool(v);
       }},
      {"vstats",
       [](TCustomFFmpeg& j, const std::string&, const std::string&) {
         // The name uses the local time as HHMMSS in the executable's directory, so two jobs
         // started in the same second get the same file name.
         const std::time_t now = std::time(nullptr);
         std::tm local{};
         localtime_r(&now, &local);
         char clock[16];
         std::strftime(clock, sizeof clock, "%H%M%S", &local);
         j.Opt.VStatsFileName = Format("%svstats_%s.log", platform::ExeDirW().c_str(), clock);
       }},
      {"vstats_file",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.VStatsFileName = v;
       }},
      {"vhook", [](TCustomFFmpeg& j, const std::string&, const std::string& v) { j.AddVideoHook(v); }},
      {"vfilters",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) { j.Opt.VFilters = v; }},
      {"vf",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) { j.Opt.VFilters = v; }},
      {"fitpad",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.FitWithBars = ToBool(v);
       }},
      {"intra_matrix",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         ParseMatrix(v, j.Opt.IntraMatrix);
       }},
      {"inter_matrix",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         ParseMatrix(v, j.Opt.InterMatrix);
       }},
      {"top",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.TopFieldFirst = ToInt(v);
       }},
      {"dc",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.IntraDcPrecision = ToInt(v);
       }},
      {"vtag",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // An empty value leaves the tag unchanged; any other value must be exactly four
         // characters.
         if (!v.empty()) j.Opt.VideoCodecTag = ParseTag(v, "video");
       }},
      {"newvideo",
       [](TCustomFFmpeg& j, const std::string&, const std::string&) {
         AddStreamToLastOutput(j, &TCustomFFmpeg::NewVideoStream);
       }},
      {"vlang",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.VideoLanguage = v;
       }},
      {"qphist",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.QpHist = ToBool(v);
       }},
      {"force_fps",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.ForceFps = ToBool(v);
       }},
      {"streamid",
       [](TCustomFFmpeg& j, const std::string& n, const std::string& v) {
         const size_t colon = v.find(':');
         // Both sides of the first colon must be present and must be integers; for example,
         // "1:300" gives stream 1 the id 300.
         if (colon == std::string::npos || colon == 0 || colon + 1 == v.size())
           Fail(Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                       v.c_str(), n.c_str()));
         const int index = ToInt(v.substr(0, colon));
         const int id = ToInt(v.substr(colon + 1));
         // The index must lie in 0..MaxStreams-1. A later option for the same index replaces the
         // earlier id.
         if (index < 0 || index >= MaxStreams)
           Fail(Format("Invalid stream index %d for option \"%s\": it must lie in 0..%d", index,
                       n.c_str(), MaxStreams - 1));
         j.Opt.StreamIdMap[index] = id;
       }},
      {"ab", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { j.SetBitRate(n, v); }},
      {"aframes",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.MaxFramesAudio = ToInt(v);
       }},
      {"aq",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.AudioQScale = static_cast<float>(ToDouble(v));
       }},
      {"ar",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // Zero or negative rates are ignored, so the earlier value stays. The rate is also passed
         // as "sample_rate" to the next input, which replaces it with the source's rate when that
         // input has audio.
         if (const int rate = ToInt(v); rate > 0) j.Opt.AudioSampleRate = rate;
       }},
      {"ac",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // Zero or negative counts are ignored. Like the rate, the count goes to the next input as
         // "channels" and is replaced by that source's count.
         if (const int channels = ToInt(v); channels > 0) j.Opt.AudioChannels = channels;
       }},
      {"an",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.AudioDisable = ToBool(v);
       }},
      {"acodec",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         SetCodecName(v, j.Opt.AudioCodecName, j.Opt.AudioStreamCopy);
       }},
      {"atag",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         if (!v.empty()) j.Opt.AudioCodecTag = ParseTag(v, "audio");
       }},
      {"vol",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.AudioVolume = ToInt(v);
       }},
      {"newaudio",
       [](TCustomFFmpeg& j, const std::string&, const std::string&) {
         AddStreamToLastOutput(j, &TCustomFFmpeg::NewAudioStream);
       }},
      {"alang",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.AudioLanguage = v;
       }},
      {"sample_fmt",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         if (v == "list") return LogFormatList(false);
         // The library's result is stored as returned; av_get_sample_fmt gives AV_SAMPLE_FMT_NONE
         // for a name it does not know.
         j.Opt.AudioSampleFmt = ff::av_get_sample_fmt(v.c_str());
       }},
      {"sn",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.SubtitleDisable = ToBool(v);
       }},
      {"scodec",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         SetCodecName(v, j.Opt.SubtitleCodecName, j.Opt.SubtitleStreamCopy);
       }},
      {"newsubtitle",
       [](TCustomFFmpeg& j, const std::string&, const std::string&) {
         AddStreamToLastOutput(j, &TCustomFFmpeg::NewSubtitleStream);
       }},
      {"slang",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.SubtitleLanguage = v;
       }},
      {"stag",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         if (!v.empty()) j.Opt.SubtitleCodecTag = ParseTag(v, "subtitle");
       }},
      {"vc",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // Passed as "channel" to the next input only when it is not zero; opening that input
         // resets it to 0, whether the opening succeeds or fails.
         j.Opt.VideoChannel = ToInt(v);
       }},
      {"tvstd",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // Passed as "standard" to every input opened afterwards while it stays non-empty.
         j.Opt.VideoStandard = v;
       }},
      {"isync",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.InputSync = ToBool(v);
       }},
      {"muxdelay",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.MuxMaxDelay = static_cast<float>(ToDouble(v));
       }},
      {"muxpreload",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         j.Opt.MuxPreload = static_cast<float>(ToDouble(v));
       }},
      {"absf",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         // Each audio, video and subtitle filter option appends to its own list in the order
         // given, after its name has been checked.
         AddBitstreamFilter(v, j.Opt.AudioBitstreamFilters);
       }},
      {"vbsf",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         AddBitstreamFilter(v, j.Opt.VideoBitstreamFilters);
       }},
      {"sbsf",
       [](TCustomFFmpeg& j, const std::string&, const std::string& v) {
         AddBitstreamFilter(v, j.Opt.SubtitleBitstreamFilters);
       }},
      {"apre", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { j.SetPreset(n, v); }},
      {"vpre", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { j.SetPreset(n, v); }},
      {"spre", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { j.SetPreset(n, v); }},
      {"fpre", [](TCustomFFmpeg& j, const std::string& n, const std::string& v) { j.SetPreset(n, v); }},
  };
  for (const TOptionEntry& entry : table) {
    if (name == entry.Name) {
      // The handler gets the name as given, so handlers shared by several options (bit rate,
      // preset, crop, DoNothing) can tell which option called them.
      entry.Handler(*this, name, value);
      return;
    }
  }
  // Any name the table does not know goes to the library option sets, and the result is not looked
  // at here, unlike in SetBitRate.
  SetToolOption(name, value);
}

// "b", "vb", "ab": the bit rate into the library sets, with a warning for values in kbit/s.
void TCustomFFmpeg::SetBitRate(const std::string& name, const std::string& value) {
  // When the library sets do not take the option, nothing more is checked.
  if (!SetToolOption(name, value)) return;
  // Only "ab" starts with 'a', so it reads the audio set at index 1; "b" and "vb" both read the
  // video set at index 0.
  AVCodecContext* set = ToolCodecSets_[name[0] == 'a' ? 1 : 0];
  int64_t rate = 0;
  // The value is read back as the library stored it, so suffixes count: "800" warns, while "800k"
  // is stored as 800000 and does not.
  if (ff::av_opt_get_int(set, "b", 0, &rate) >= 0 && rate < 1000)
    LogText(llWarning,
            "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not "
            "kbits/s");
}

// "vhook": the module and its words (split at "|" when there is one, else at blanks).
void TCustomFFmpeg::AddVideoHook(const std::string& value) {
  // A '|' anywhere makes '|' the only separator, so words may then contain blanks: "logo.so|-f|my
  // file.png" gives three words, and the last one keeps its blank.
  const char separator = value.find('|') != std::string::npos ? '|' : ' ';
  std::vector<std::string> words;
  size_t start = 0;
  // Using <= lets the text after the last separator become a word, after which start passes the
  // size and the loop ends. An empty value yields one empty word, which is dropped.
  while (start <= value.size()) {
    size_t end = value.find(separator, start);
    if (end == std::string::npos) end = value.size();
    std::string word = value.substr(start, end - start);
    // Blanks are trimmed only in blank-separated mode; runs of blanks there produce empty words,
    // which are skipped.
    if (separator == ' ') word = Trim(word);
    if (!word.empty()) words.push_back(word);
    start = end + 1;
  }
  if (words.size() > 64)
    Fail(Format("Too many words in the video hook (at most 64): %s", value.c_str()));
  // argv points into the strings held by words, so words must outlive the call. The list ends with
  // a null pointer, as a C argv does.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The hook list is created on first use and shared by every later vhook option.
  if (!FrameHooks_) FrameHooks_ = std::make_unique<TFrameHookList>();
  // An empty value fails here without calling AddFrameHook, and so does a nonzero result from
  // AddFrameHook.
  if (words.empty() || AddFrameHook(*FrameHooks_, static_cast<int>(words.size()), argv.data()) != 0)
    Fail("Failed to add video hook function: " + value);
  // The flag is set only after the hook has been added.
  Opt.UsingVHook = true;
}
