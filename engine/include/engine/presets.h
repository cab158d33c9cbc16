#pragma once
// Built-in presets: named lists of option=value lines applied by "apre"/"vpre"/"spre".
#include <cstddef>
#include <span>

struct TOptionsPreset {
  const char* Name;
  const char* Text;  // option=value lines separated by line feeds
};

// The 36 built-in presets; names are matched without regard to case.
std::span<const TOptionsPreset> BuiltinPresets();
// The built-in preset of that name (any case), or null.
const TOptionsPreset* FindBuiltinPreset(const char* name);

#include <string>
#include <utility>
#include <vector>

// Rewrites one line of a built-in preset (written for an older libx264 wrapper) into today's
// option names and values; codecSet is a codec option set used to recognise current "flags2"
// words. An empty result drops the line.
std::vector<std::pair<std::string, std::string>> TranslateLegacyPresetLine(
    const std::string& preset, const std::string& key, const std::string& value, void* codecSet);
