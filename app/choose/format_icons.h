#pragma once
// The 60 × 60 icons of the catalogue's 82 formats, drawn by the program itself: a glyph of the
// container or device family, the format's short name and, where two formats would otherwise look
// alike, a small badge. Drawn as vectors at whatever size and pixel ratio is asked for, so they
// stay sharp on high-density screens.
#include <QIcon>
#include <QString>

namespace app {

// The family a format's glyph shows.
enum class IconGlyph {
  Film,
  Monitor,
  Player,
  Phone,
  Tablet,
  Tv,
  SetTopBox,
  Console,
  Handheld,
  Disc,
  Web,
  Camera,
  Music,
  Wave
};

struct FormatIconSpec {
  int Code;
  IconGlyph Glyph;
  const char* Name;   // the short name shown on the icon ("WMV", "MP4" …)
  const char* Badge;  // "" or a short mark ("HD", "4K" …)
};

// Nullptr for a code without an entry.
const FormatIconSpec* FindFormatIcon(int code);
// The icon of a catalogue code; a plain film glyph for a code without an entry.
QIcon FormatIcon(int code);

inline constexpr int kFormatIconSize = 60;

}  // namespace app
