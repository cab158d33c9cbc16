// Presets: named lists of option=value lines, built in or read from a file.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/custom_ffmpeg.h"
#include "engine/presets.h"
#include "media/ff.h"
#include "media/log_router.h"
#include "platform/text.h"

namespace {

using platform::Format;
using platform::Trim;

using TOptionPairs = std::vector<std::pair<std::string, std::string>>;

// Renamed lines of the built-in libx264 presets.
struct TRenamedOption {
  const char* Legacy;
  const char* Current;
};
// A line whose key matches Legacy keeps its value under the Current name, so directpred=spatial
// becomes direct-pred=spatial.
const TRenamedOption RenamedOptions[] = {{"directpred", "direct-pred"}, {"cqp", "qp"}};

// Words of the old "flags2" switches of libx264, now options of their own: +word sets the
// switch on, -word off.
struct TLegacySwitch {
  const char* Word;
  const char* Option;
  const char* On;
  const char* Off;
};
// On and Off are the values written for a +word and a -word; b-pyramid takes names rather than 1
// and 0, so +bpyramid gives b-pyramid=normal.
const TLegacySwitch LegacySwitches[] = {
    {"mixed_refs", "mixed-refs", "1", "0"}, {"wpred", "weightb", "1", "0"},
    {"dct8x8", "8x8dct", "1", "0"},         {"fastpskip", "fast-pskip", "1", "0"},
    {"bpyramid", "b-pyramid", "normal", "none"}, {"mbtree", "mbtree", "1", "0"},
};

// Splits "+a-b+c" into signed words.
std::vector<std::pair<char, std::string>> SignedWords(const std::string& value) {
  std::vector<std::pair<char, std::string>> words;
  size_t i = 0;
  // A word with no sign counts as +, and a sign followed by another sign or the end gives an empty
  // word that is skipped; "+a-b+c" yields (+,a), (-,b), (+,c).
  while (i < value.size()) {
    char sign = '+';
    if (value[i] == '+' || value[i] == '-') sign = value[i++];
    const size_t end = value.find_first_of("+-", i);
    const std::string word = value.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (!word.empty()) words.emplace_back(sign, word);
    i = end == std::string::npos ? value.size() : end;
  }
  return words;
}

bool IsFlags2Word(void* codecSet, const std::string& word) {
  // Looks the word up as a constant of the codec's flags2 option; with no codec set, no word is
  // recognised.
  return codecSet && ff::av_opt_find(codecSet, word.c_str(), "flags2", 0, 0) != nullptr;
}

}  // namespace

// Rewrites one line of a built-in preset into the options of today's libx264 wrapper: renamed
// options, the old "flags2" switches, and the "partitions" flags (now a list of the partitions
// to use). Words with no equivalent are dropped with a log line.
TOptionPairs TranslateLegacyPresetLine(const std::string& preset, const std::string& key,
                                       const std::string& value, void* codecSet) {
  // Renames are checked first, so a renamed key never reaches the partitions or flags2 handling.
  for (const TRenamedOption& renamed : RenamedOptions)
    if (key == renamed.Legacy) return {{renamed.Current, value}};
  // Only values naming partitions with the old "part" prefix are rewritten; any other value falls
  // through unchanged.
  if (key == "partitions" && value.find("part") != std::string::npos) {
    std::string list;
    for (const auto& [sign, word] : SignedWords(value)) {
      // Minus words are dropped, so the list holds only the partitions switched on:
      // "+parti4x4+partp8x8-partb8x8" gives "i4x4,p8x8", and with none on the value becomes
      // "none".
      if (sign != '+') continue;
      if (!list.empty()) list += ",";
      list += word.compare(0, 4, "part") == 0 ? word.substr(4) : word;
    }
    return {{"partitions", list.empty() ? "none" : list}};
  }
  if (key == "flags2") {
    TOptionPairs pairs;
    std::string kept;
    for (const auto& [sign, word] : SignedWords(value)) {
      const TLegacySwitch* legacy = nullptr;
      for (const TLegacySwitch& entry : LegacySwitches)
        if (word == entry.Word) legacy = &entry;
      if (legacy) {
        pairs.emplace_back(legacy->Option, sign == '+' ? legacy->On : legacy->Off);
      } else if (IsFlags2Word(codecSet, word)) {
        // Words the codec still knows as flags2 are rebuilt, sign included, into a single flags2
        // value.
        kept += sign + word;
      } else {
        LogText(llInfo, Format("%s: \"%c%s\" of flags2 has no equivalent any more and is ignored",
                               preset.c_str(), sign, word.c_str()));
      }
    }
    // The rebuilt flags2 line goes before the options split out of it.
    if (!kept.empty()) pairs.insert(pairs.begin(), {"flags2", kept});
    return pairs;
  }
  return {{key, value}};
}

void TCustomFFmpeg::SetPreset(const std::string& optionName, const std::string& presetName) {
  // An empty option or preset name leaves the options untouched.
  if (optionName.empty() || presetName.empty()) return;
  std::string name = presetName;
  const TOptionsPreset* builtin = nullptr;
  // fpre always names a file; other options first try the preset name as built in, then prefixed
  // with the codec chosen for that stream, as in libx264-fast.
  if (optionName != "fpre") {
    builtin = FindBuiltinPreset(name.c_str());
    if (!builtin) {
      const std::string& codecName = optionName == "vpre"   ? Opt.VideoCodecName
                                     : optionName == "apre" ? Opt.AudioCodecName
                                                            : Opt.SubtitleCodecName;
      if (!codecName.empty()) {
        name = codecName + "-" + presetName;
        builtin = FindBuiltinPreset(name.c_str());
      }
    }
  }

  std::string text;
  if (builtin) {
    text = builtin->Text;
  } else {
    struct stat info {};
    // stat runs first so a missing file is told apart from a directory or an unreadable one.
    if (stat(presetName.c_str(), &info) != 0)
      throw FFmpegException(Format("Preset \"%s\" not found", presetName.c_str()));
    std::ifstream file(presetName, std::ios::binary);
    if (!S_ISREG(info.st_mode) || !file)
      throw FFmpegException(Format("Preset \"%s\" cannot be read", presetName.c_str()));
    std::ostringstream contents;
    // An empty file is not streamed, since inserting a buffer that yields no characters sets
    // failbit on the output stream.
    if (info.st_size > 0) contents << file.rdbuf();
    if (file.bad())
      throw FFmpegException(Format("Preset \"%s\" cannot be read", presetName.c_str()));
    text = contents.str();
  }

  // Trimming the whole text drops leading and trailing blank lines; blank lines inside are skipped
  // below.
  std::istringstream lines(Trim(text));
  std::string line;
  while (std::getline(lines, line)) {
    // Line breaks of any kind: a CR left at the end is trimmed, one inside splits the line.
    std::istringstream pieces(line);
    std::string piece;
    while (std::getline(pieces, piece, '\r')) {
      piece = Trim(piece);
      if (piece.empty()) continue;
      const size_t equals = piece.find('=');
      const std::string key = equals == std::string::npos ? "" : piece.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : piece.substr(equals + 1);
      // A line without '=' or with nothing on either side stops the preset with an error; lines
      // before it stay applied.
      if (key.empty() || value.empty())
        throw FFmpegException(
            Format("%s: Invalid syntax: \"%s\"", name.c_str(), piece.c_str()));
      // Codec lines match in any case and are set under the lowercased key, so VCodec=libx264 sets
      // vcodec.
      if (strcasecmp(key.c_str(), "acodec") == 0 || strcasecmp(key.c_str(), "vcodec") == 0 ||
          strcasecmp(key.c_str(), "scodec") == 0) {
        std::string option = key;
        for (char& c : option) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        SetOption(option, value);
        continue;
      }
      // Only built-in presets are translated, with the first codec option set deciding which
      // flags2 words survive; file presets are set as written.
      const TOptionPairs pairs = builtin
                                     ? TranslateLegacyPresetLine(name, key, value, ToolCodecSets_[0])
                                     : TOptionPairs{{key, value}};
      // Each resulting pair is set on its own, and the first one rejected throws, quoting the line
      // and how it was parsed.
      for (const auto& [optionKey, optionValue] : pairs)
        if (!SetToolOption(optionKey, optionValue))
          throw FFmpegException(
              Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                     name.c_str(), piece.c_str(), optionKey.c_str(), optionValue.c_str()));
    }
  }
}
