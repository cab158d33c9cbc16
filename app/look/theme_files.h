#pragma once
// Theme files of the skins (format: skins/README.md). A theme file names its look in [skin]
// (radius, small_radius, handle_radius, border, fills) and its [colours]; the palette and the
// sheet are the shared ones (compiled in), filled in with those values. A colour the theme leaves
// out takes the colour the shared [colours] name for it (menu=@base …). A file that brings its
// own [sheet] is used as it is (and without a [palette] of its own, keeps the default palette).
#include <QString>

namespace ui {
struct SkinTheme;
}

namespace app {

// The shared palette and sheet as compiled into the program.
QString SharedSheetText();
// The full theme text for a theme file's text: the text itself when it has a [sheet], otherwise
// the text followed by the fall-back colours it leaves out, the shared palette (unless it has
// one) and the shared sheet, with the [skin] values written in for $name and $fill(…). False with a
// reason when a value is missing.
bool ComposeTheme(const QString& text, const QString& shared, QString* composed, QString* error);
// Reads a theme file (also a ":/…" resource), composes and parses it; pictures are then found
// beside it. False with a reason naming the file.
bool LoadThemeFile(const QString& file, ui::SkinTheme* theme, QString* error);

}  // namespace app
