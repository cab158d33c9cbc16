/*
 * Turns option records and free-form "name=value" text into calls on a conversion job.
 * ParseExtOptions splits the text into lowercased names with their values. ApplyInputOptions
 * applies those lines to an input. For an output, BuildOptionDefaults sorts codec, preset, size
 * and filter values into "def_" defaults plus a queue of bare entries. ApplyOutputOptions fills
 * the caller's list with these and sets the output's options; AddExtraStreams then consumes queued
 * entries for each new-stream line, so it must get the list ApplyOutputOptions filled.
 */
#include "component/task_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/custom_ffmpeg.h"
#include "platform/text.h"

namespace {

// Lines that only make sense for output streams and are never applied to an input.
constexpr const char* StreamOnlyNames[] = {"newvideo", "newaudio", "newsubtitle", "apre",
                                           "vpre",     "spre",     "vfilters",    "vf"};
// Lines that become per-stream defaults of an output instead of being applied in order.
constexpr const char* DefaultableNames[] = {"acodec", "vcodec", "scodec",   "apre", "vpre",
                                            "spre",   "s",      "vfilters", "vf"};
// Codec and frame-size lines skipped by the in-order pass of ApplyOutputOptions; with
// StreamOnlyNames this covers every defaultable name, so their values reach the output only
// through "def_" entries.
constexpr const char* CodecAndSizeNames[] = {"acodec", "vcodec", "scodec", "s"};

// Indexed by TargetType; slot 0 is never read, because only types 1 to 3 select a target.
constexpr const char* TargetNames[] = {nullptr, "vcd", "svcd", "dvd"};

// Exact, case-sensitive match; ParseExtOptions has already lowercased the names it compares.
template <size_t N>
bool IsOneOf(const std::string& name, const char* const (&names)[N]) {
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

using platform::Trim;

// The search resumes after the inserted text, so a replacement is never scanned again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// %g drops trailing zeros, so 2.0 becomes "2" and 0.25 stays "0.25".
std::string FloatText(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

// Linear scan returning the first entry with that name, or null.
const std::string* FindEntry(const TOptionDefaults& defaults, const std::string& name) {
  for (const auto& [entryName, value] : defaults)
    if (entryName == name) return &value;
  return nullptr;
}

// Looks up the "def_" form, e.g. "vcodec" reads "def_vcodec"; a missing entry gives an empty
// string, which SetIfNotEmpty ignores.
std::string DefaultValue(const TOptionDefaults& defaults, const std::string& name) {
  const std::string* value = FindEntry(defaults, "def_" + name);
  return value ? *value : std::string();
}

void SetIfNotEmpty(TCustomFFmpeg& job, const char* name, const std::string& value) {
  if (!value.empty()) job.SetOption(name, value);
}

void SetToolIfPositive(TCustomFFmpeg& job, const char* name, int32_t value) {
  if (value > 0) job.SetToolOption(name, std::to_string(value));
}

// A per-stream value of an extra stream: the next one written for it, else the output's default.
void ApplyStreamValue(TCustomFFmpeg& job, TOptionDefaults& defaults, const std::string& name) {
  // Bare entries are queued by BuildOptionDefaults in text order; taking the first one and erasing
  // it hands each later extra stream the next value.
  const auto entry = std::find_if(defaults.begin(), defaults.end(),
                                  [&](const auto& e) { return e.first == name; });
  if (entry != defaults.end()) {
    // Copied before the erase, which invalidates the iterator.
    const std::string value = entry->second;
    defaults.erase(entry);
    job.SetOption(name, value);
  } else {
    SetIfNotEmpty(job, name.c_str(), DefaultValue(defaults, name));
  }
}

}  // namespace

void InitInputOptions(TInputOptions& options) { options = TInputOptions{}; }

void InitOutputOptions(TOutputOptions& options) { options = TOutputOptions{}; }

// Example: "VCodec=libx264\r\nnewvideo" gives {"vcodec","libx264"} and {"newvideo",""}; names are
// not trimmed, values keep their case, duplicates and order are kept.
std::vector<TExtOption> ParseExtOptions(const std::string& text) {
  std::string lines = Trim(text);
  // "\r\n" is replaced first so that it becomes one break and not two.
  ReplaceAll(lines, "\r\n", "\n");
  ReplaceAll(lines, "\r", "\n");
  ReplaceAll(lines, "<CRLF>", "\n");
  std::vector<TExtOption> result;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    // On the last line end equals the size, so start passes it and the loop ends.
    start = end + 1;
    // Blank lines, including those left by consecutive breaks, produce no entry.
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    TExtOption option{line.substr(0, equals),
                      equals == std::string::npos ? std::string() : line.substr(equals + 1)};
    for (char& c : option.Name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    result.push_back(std::move(option));
  }
  return result;
}

// Example: VideoCodec empty and text "vcodec=a\nvcodec=b" give [def_vcodec=a, vcodec=a, vcodec=b];
// the output gets a, and two newvideo lines would get a and b.
TOptionDefaults BuildOptionDefaults(const TOutputOptions& options) {
  TOptionDefaults defaults;
  const std::pair<const char*, const std::string*> fields[] = {
      {"def_acodec", &options.AudioCodec},    {"def_vcodec", &options.VideoCodec},
      {"def_scodec", &options.SubtitleCodec}, {"def_apre", &options.AudioPreset},
      {"def_vpre", &options.VideoPreset},     {"def_spre", &options.SubtitlePreset},
      {"def_s", &options.FrameSize},          {"def_vf", &options.VideoFilters}};
  // Record fields are added first, so a non-empty field wins over any text line for the default.
  for (const auto& [name, value] : fields)
    if (!value->empty()) defaults.emplace_back(name, *value);

  for (const TExtOption& line : ParseExtOptions(options.ExtOptions)) {
    // Lines with an empty value neither set a default nor queue a value.
    if (!IsOneOf(line.Name, DefaultableNames) || line.Value.empty()) continue;
    // "vfilters" is stored as "vf", so both spellings share one default and one queue.
    const std::string name = line.Name == "vfilters" ? "vf" : line.Name;
    if (!FindEntry(defaults, "def_" + name)) defaults.emplace_back("def_" + name, line.Value);
    defaults.emplace_back(name, line.Value);
  }
  return defaults;
}

// Stream-only lines are dropped; format, start time and program id are set after the text lines.
void ApplyInputOptions(TCustomFFmpeg& job, const TInputOptions& options) {
  for (const TExtOption& line : ParseExtOptions(options.ExtOptions))
    if (!IsOneOf(line.Name, StreamOnlyNames)) job.SetOption(line.Name, line.Value);
  SetIfNotEmpty(job, "f", options.FileFormat);
  job.SetStartTime(options.StartTime);
  job.SetProgramId(options.ProgramID);
}

void ApplyOutputOptions(TCustomFFmpeg& job, const TOutputOptions& options,
                        TOptionDefaults& defaults) {
  // The caller's list is replaced, not merged.
  defaults = BuildOptionDefaults(options);

  // TargetNorm 1 gives pal, 2 ntsc, anything else auto; FallbackNorm 1 gives pal, anything else
  // ntsc.
  if (options.TargetType >= 1 && options.TargetType <= 3) {
    const char* norm = options.TargetNorm == 1 ? "pal" : options.TargetNorm == 2 ? "ntsc" : "auto";
    job.SetTarget(TargetNames[options.TargetType], norm,
                  options.FallbackNorm == 1 ? "pal" : "ntsc");
  }

  // Codec and preset defaults are set before the text lines and the fields; frame size and filters
  // wait until the end.
  for (const char* name : {"acodec", "vcodec", "scodec", "apre", "vpre", "spre"})
    SetIfNotEmpty(job, name, DefaultValue(defaults, name));

  for (const TExtOption& line : ParseExtOptions(options.ExtOptions))
    if (!IsOneOf(line.Name, StreamOnlyNames) && !IsOneOf(line.Name, CodecAndSizeNames))
      job.SetOption(line.Name, line.Value);

  SetIfNotEmpty(job, "f", options.FileFormat);  // empty: keep the target's or the guess
  SetToolIfPositive(job, "packetsize", options.PacketSize);
  SetToolIfPositive(job, "muxrate", options.MuxRate);
  if (options.MuxDelay > 0) job.SetOption("muxdelay", FloatText(options.MuxDelay));
  if (options.MuxPreload > 0) job.SetOption("muxpreload", FloatText(options.MuxPreload));
  if (options.DisableAudio) job.SetOption("an", "1");
  // Zero is a real volume here; only negative values leave it unset.
  if (options.AudioVolume >= 0) job.SetOption("vol", std::to_string(options.AudioVolume));
  if (options.AudioChannels > 0) job.SetOption("ac", std::to_string(options.AudioChannels));
  if (options.AudioSampleRate > 0) job.SetOption("ar", std::to_string(options.AudioSampleRate));
  SetToolIfPositive(job, "ab", options.AudioBitrate);
  SetToolIfPositive(job, "abt", options.AudioBitrateTolerance);
  // Languages and the sync values are set even when empty or zero.
  job.SetOption("alang", options.AudioLanguage);
  job.SetOption("async", std::to_string(options.AudioSync));
  SetIfNotEmpty(job, "atag", options.AudioTag);
  if (options.DisableVideo) job.SetOption("vn", "1");
  SetIfNotEmpty(job, "r", options.FrameRate);
  SetIfNotEmpty(job, "aspect", options.FrameAspectRatio);
  const std::pair<const char*, int32_t> crops[] = {{"croptop", options.CropTop},
                                                   {"cropbottom", options.CropBottom},
                                                   {"cropleft", options.CropLeft},
                                                   {"cropright", options.CropRight}};
  // Only positive crop bands are set.
  for (const auto& [name, band] : crops)
    if (band > 0) job.SetOption(name, std::to_string(band));
  SetToolIfPositive(job, "g", options.GroupPictureSize);
  SetToolIfPositive(job, "vb", options.VideoBitrate);
  SetToolIfPositive(job, "maxrate", options.VideoMaxRate);
  SetToolIfPositive(job, "minrate", options.VideoMinRate);
  SetToolIfPositive(job, "bt", options.VideoBitrateTolerance);
  SetToolIfPositive(job, "bufsize", options.VideoBufSize);
  job.SetOption("vsync", std::to_string(options.VideoSync));
  SetIfNotEmpty(job, "vtag", options.VideoTag);
  job.SetOption("vlang", options.VideoLanguage);
  if (options.DisableSubtitle) job.SetOption("sn", "1");
  job.SetOption("slang", options.SubtitleLanguage);
  job.SetOption("isync", options.InputSync ? "1" : "0");
  if (options.CopyTimestamps) job.SetOption("copyts", "1");
  job.SetStartTime(options.StartTime);
  job.SetRecordingTime(options.RecordingTime);

  const TStreamInfo& meta = options.Metadata;
  // A Timestamp of 0 means now; a positive one is a day count converted below; a negative one
  // leaves RecTimestamp as it was.
  if (meta.Timestamp == 0)
    job.Opt.RecTimestamp = static_cast<int64_t>(std::time(nullptr));
  else if (meta.Timestamp > 0)
    job.Opt.RecTimestamp = DateTimeToUnixTime(meta.Timestamp, LocalStandardBias());
  if (meta.Year > 0) job.AddMetaData("year", std::to_string(meta.Year));
  if (meta.Track > 0) job.AddMetaData("track", std::to_string(meta.Track));
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &meta.Title},     {"author", &meta.Author}, {"copyright", &meta.Rights},
      {"comment", &meta.Comment}, {"album", &meta.Album},   {"genre", &meta.Genre}};
  for (const auto& [key, value] : texts)
    if (!value->empty()) job.AddMetaData(key, *value);

  SetIfNotEmpty(job, "s", DefaultValue(defaults, "s"));
  SetIfNotEmpty(job, "vf", DefaultValue(defaults, "vf"));
}

// For each new-stream line, in text order, that stream's per-stream values are applied first and
// the new-stream option itself after them.
void AddExtraStreams(TCustomFFmpeg& job, const TOutputOptions& options, TOptionDefaults& defaults) {
  struct TStreamKind {
    const char* Line;
    std::vector<const char*> Values;
  };
  static const TStreamKind kinds[] = {{"newaudio", {"acodec", "apre"}},
                                      {"newvideo", {"vcodec", "vpre", "s", "vf"}},
                                      {"newsubtitle", {"scodec", "spre"}}};
  for (const TExtOption& line : ParseExtOptions(options.ExtOptions)) {
    for (const TStreamKind& kind : kinds) {
      if (line.Name != kind.Line) continue;
      for (const char* name : kind.Values) ApplyStreamValue(job, defaults, name);
      job.SetOption(line.Name, line.Value);
    }
  }
}

// Example: dateTime 25570.5 with bias 60 gives (1.5 + 60/1440) × 86400 = 133200 seconds; llround
// rounds to the nearest second.
int64_t DateTimeToUnixTime(double dateTime, int biasMinutes) {
  return std::llround((dateTime - 25569.0 + biasMinutes / 1440.0) * 86400.0);
}

// POSIX timezone holds seconds west of UTC without daylight saving, so UTC+1 gives -3600 / 60 =
// -60 minutes.
int LocalStandardBias() {
  tzset();
  return static_cast<int>(timezone / 60);
}
