#pragma once
// Skins: a Qt style sheet, a palette and named colours, read from our theme format and applied
// to a window and everything in it. The format (see skins/README.md):
//
//   [skin]       name=…                       (required, first section)
//   [palette]    Role=#rrggbb, Disabled.Role=… (QPalette colour roles)
//   [colours]    name=#rrggbb                  (used in the sheet as @name)
//   [sheet]      the rest of the file is the style sheet
//
// Lines starting with '#' or ';' are comments outside [sheet]. Images in a sheet are addressed
// as url(skin:file.png) and found in the theme file's folder.
#include <QColor>
#include <QMap>
#include <QObject>
#include <QPalette>
#include <QString>

class QWidget;

namespace ui {

struct SkinTheme {
  QString Name;
  QPalette Palette;
  QMap<QString, QColor> Colours;
  QString StyleSheet;  // with every @name replaced by its colour
};

// Parses theme text; false with a reason when the text is not a usable theme.
bool ParseSkinTheme(const QString& text, SkinTheme* theme, QString* error);
// Reads and parses a theme file (also a ":/…" resource); adds its folder to the "skin" search path.
bool LoadSkinTheme(const QString& file, SkinTheme* theme, QString* error);

// Applies looks to windows. One instance for the program; painted items (the progress cells of
// lists) listen to SkinChanged and re-read their colours.
class SkinManager : public QObject {
  Q_OBJECT
 public:
  static SkinManager& Instance();

  // Fusion as the base style of the application (every skin and no skin draw on it).
  static void UseBaseStyle();
  // Clears the window's sheet, sets the palette, then the sheet; the window's "skin" property
  // records the name.
  void Apply(QWidget* window, const SkinTheme& theme, const QString& name);
  // Back to the built-in default look.
  void Clear(QWidget* window);

 signals:
  void SkinChanged(QWidget* window);
};

}  // namespace ui
