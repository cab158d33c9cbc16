#include "app/look/theme_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <functional>

#include "ui/skin_manager.h"

static void InitSharedSheetResource() { Q_INIT_RESOURCE(builtin_skins); }

namespace app {
namespace {

// The section a line opens ("sheet" for "[ Sheet ]"), or an empty string.
QString SectionOf(const QString& line) {
  const QString trimmed = line.trimmed();
  if (!trimmed.startsWith('[') || !trimmed.endsWith(']')) return {};
  return trimmed.mid(1, trimmed.size() - 2).trimmed().toLower();
}

// What the shared look needs from a theme: its [skin] values besides the name, its colours as
// written, and whether it has a palette or a sheet of its own.
struct ThemeValues {
  QMap<QString, QString> Variables;
  QMap<QString, QString> Colours;
  bool HasPalette = false;
  bool HasSheet = false;
};

ThemeValues ReadValues(const QStringList& lines) {
  ThemeValues values;
  QString section;
  for (const QString& line : lines) {
    const QString opened = SectionOf(line);
    if (!opened.isEmpty()) {
      section = opened;
      values.HasPalette |= section == "palette";
      if (section == "sheet") {
        values.HasSheet = true;
        break;
      }
      continue;
    }
    const QString trimmed = line.trimmed();
    const int eq = trimmed.indexOf('=');
    if (trimmed.startsWith('#') || trimmed.startsWith(';') || eq <= 0) continue;
    const QString key = trimmed.left(eq).trimmed();
    const QString value = trimmed.mid(eq + 1).trimmed();
    if (section == "skin" && key != "name") values.Variables.insert(key, value);
    if (section == "colours") values.Colours.insert(key, value);
  }
  return values;
}

// Replaces every match of the pattern by what the function makes of it; false (with the reason)
// as soon as the function refuses one.
bool ReplaceAll(QString& text, const QRegularExpression& pattern,
                const std::function<bool(const QRegularExpressionMatch&, QString*)>& make,
                QString* error) {
  QString out;
  qsizetype last = 0;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    QString replacement;
    if (!make(m, &replacement)) {
      if (error) *error = replacement;
      return false;
    }
    out += text.mid(last, m.capturedStart() - last) + replacement;
    last = m.capturedEnd();
  }
  text = out + text.mid(last);
  return true;
}

// The text with each match's first capture replaced by its value; false with the missing
// name put into the message when one has none.
bool WriteInValues(QString text, const QRegularExpression& pattern,
                   const QMap<QString, QString>& values, const QString& missing, QString* out,
                   QString* error) {
  const bool complete = ReplaceAll(
      text, pattern,
      [&](const QRegularExpressionMatch& m, QString* replacement) {
        const auto found = values.constFind(m.captured(1));
        *replacement = found == values.constEnd() ? missing.arg(m.captured(1)) : *found;
        return found != values.constEnd();
      },
      error);
  if (complete) *out = text;
  return complete;
}

// The shared sheet with the theme's values: $fill(@a, @b) by the fills, then $name by the value.
bool FillSheet(QString sheet, const QMap<QString, QString>& variables, QString* out,
               QString* error) {
  const QString fills = variables.value("fills");
  if (fills != "flat" && fills != "gradient") {
    if (error) *error = QStringLiteral("[skin] needs fills=flat or fills=gradient");
    return false;
  }
  static const QRegularExpression fill(QStringLiteral(R"(\$fill\(\s*(@\w+)\s*,\s*(@\w+)\s*\))"));
  static const QRegularExpression variable(QStringLiteral(R"(\$([A-Za-z_][A-Za-z0-9_]*))"));
  const bool flat = fills == "flat";
  ReplaceAll(
      sheet, fill,
      [flat](const QRegularExpressionMatch& m, QString* text) {
        *text = flat ? m.captured(1)
                     : QStringLiteral(
                           "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, "
                           "stop:1 %2)")
                           .arg(m.captured(1), m.captured(2));
        return true;
      },
      error);
  return WriteInValues(sheet, variable, variables, QStringLiteral("[skin] needs a value for %1"),
                       out, error);
}

// The shared palette with the theme's colours written in for @name.
bool FillPalette(const QString& palette, const QMap<QString, QString>& colours, QString* out,
                 QString* error) {
  static const QRegularExpression name(QStringLiteral("@([A-Za-z_][A-Za-z0-9_]*)"));
  return WriteInValues(palette, name, colours, QStringLiteral("[colours] needs %1 for the palette"),
                       out, error);
}

}  // namespace

QString SharedSheetText() {
  InitSharedSheetResource();
  QFile file(QStringLiteral(":/skins/shared.sheet"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

bool ComposeTheme(const QString& text, const QString& shared, QString* composed, QString* error) {
  const QStringList lines = text.split('\n');
  const ThemeValues values = ReadValues(lines);
  if (values.HasSheet) {
    *composed = text;
    return true;
  }
  // The shared text: comments, then [colours] (the fall-backs), [palette], and [sheet] to its end.
  const QStringList sharedLines = shared.split('\n');
  QStringList fallbacks, palette, sheet;
  QString section;
  for (const QString& line : sharedLines) {
    const QString opened = section == "sheet" ? QString() : SectionOf(line);
    if (!opened.isEmpty()) {
      section = opened;
      continue;
    }
    if (section == "colours") fallbacks << line;
    if (section == "palette") palette << line;
    if (section == "sheet") sheet << line;
  }
  // Each colour the theme leaves out takes the one its fall-back names (given by the theme or by
  // an earlier fall-back), when there is one.
  QMap<QString, QString> colours = values.Colours;
  QString added;
  for (const QString& line : fallbacks) {
    const QString trimmed = line.trimmed();
    const int eq = trimmed.indexOf('=');
    if (trimmed.startsWith('#') || eq <= 0) continue;
    const QString key = trimmed.left(eq).trimmed();
    const QString from = trimmed.mid(eq + 1).trimmed().mid(1);  // after the '@'
    if (colours.contains(key) || !colours.contains(from)) continue;
    colours.insert(key, colours.value(from));
    added += key + '=' + colours.value(from) + '\n';
  }
  if (sheet.isEmpty()) {
    if (error) *error = QStringLiteral("the shared sheet is missing");
    return false;
  }
  QString filledSheet, filledPalette;
  if (!FillSheet(sheet.join('\n'), values.Variables, &filledSheet, error)) return false;
  if (!values.HasPalette && !FillPalette(palette.join('\n'), colours, &filledPalette, error))
    return false;
  QString out = text;
  if (!out.endsWith('\n')) out += '\n';
  if (!added.isEmpty()) out += QStringLiteral("[colours]\n") + added;
  if (!values.HasPalette) out += QStringLiteral("[palette]\n") + filledPalette + '\n';
  out += QStringLiteral("[sheet]\n") + filledSheet;
  *composed = out;
  return true;
}

bool LoadThemeFile(const QString& file, ui::SkinTheme* theme, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = file + ": " + why;
    return false;
  };
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read: ") + f.errorString());
  const QString text = QString::fromUtf8(f.readAll());
  if (text.contains(QChar::ReplacementCharacter)) return fail(QStringLiteral("not UTF-8 text"));
  QString composed, why;
  if (!ComposeTheme(text, SharedSheetText(), &composed, &why) ||
      !ui::ParseSkinTheme(composed, theme, &why))
    return fail(why);
  // Pictures (url(skin:…)) are found beside the theme file.
  const QString folder = QFileInfo(file).absolutePath();
  QStringList paths = QDir::searchPaths(QStringLiteral("skin"));
  if (!paths.contains(folder)) QDir::setSearchPaths(QStringLiteral("skin"), paths << folder);
  return true;
}

}  // namespace app
