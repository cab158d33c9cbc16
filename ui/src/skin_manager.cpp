/*
 * Reads skin files and applies them to windows. A skin file holds a [skin] section first, then
 * optional [palette] and [colours] sections, then a [sheet] section with a Qt style sheet that can
 * name colours as @name. ParseSkinTheme checks the whole text and fills a SkinTheme with the name,
 * the palette and the sheet with each reference replaced by a colour. LoadSkinTheme reads the file
 * as UTF-8 and adds its folder to the "skin" search path. SkinManager then puts a theme on a
 * window, or takes it off, over the Fusion style.
 */
#include "ui/skin_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace ui {
namespace {

// A key may carry a group prefix: "Disabled.Text" sets the Text role only for disabled widgets,
// while a bare "Text" applies to all groups.
bool ParseRole(const QString& key, QPalette::ColorGroup* group, QPalette::ColorRole* role) {
  QString name = key;
  *group = QPalette::All;
  const int dot = name.indexOf('.');
  if (dot > 0) {
    const QString prefix = name.left(dot);
    if (prefix == "Disabled")
      *group = QPalette::Disabled;
    else if (prefix == "Inactive")
      *group = QPalette::Inactive;
    else if (prefix == "Active")
      *group = QPalette::Active;
    else
      return false;
    name = name.mid(dot + 1);
  }
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  bool ok = false;
  const int value = roles.keyToValue(name.toLatin1().constData(), &ok);
  // NColorRoles and NoRole are enum values but name no real colour.
  if (!ok || value == QPalette::NColorRoles || value == QPalette::NoRole) return false;
  *role = static_cast<QPalette::ColorRole>(value);
  return true;
}

bool Balanced(const QString& sheet) {
  int depth = 0;
  bool inComment = false;
  for (int i = 0; i < sheet.size(); ++i) {
    if (!inComment && sheet.mid(i, 2) == "/*")
      inComment = true, ++i;
    else if (inComment && sheet.mid(i, 2) == "*/")
      inComment = false, ++i;
    else if (!inComment && sheet[i] == '{')
      ++depth;
    else if (!inComment && sheet[i] == '}' && --depth < 0)
      return false;
  }
  // An opening brace never closed, or a comment never ended, also fails.
  return depth == 0 && !inComment;
}

}  // namespace

// On failure theme is left unchanged and *error names the line; the theme is built in a local copy
// and assigned only once everything is valid.
bool ParseSkinTheme(const QString& text, SkinTheme* theme, QString* error) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  SkinTheme out;
  QString section;
  QStringList sheetLines;
  bool sawSkin = false;
  const QStringList lines = text.split('\n');
  for (int n = 0; n < lines.size(); ++n) {
    QString line = lines[n];
    // Dropping a trailing carriage return lets files with Windows line ends parse too.
    if (line.endsWith('\r')) line.chop(1);
    // Once [sheet] starts, every later line goes to the sheet unchanged, including lines that look
    // like section headers or comments, so the sheet must be the last section.
    if (section == "sheet") {
      sheetLines << line;
      continue;
    }
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith(';')) continue;
    if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
      // Section names ignore case and spacing, so "[ Palette ]" works; the colour section must be
      // spelled "colours".
      section = trimmed.mid(1, trimmed.size() - 2).trimmed().toLower();
      if (section == "skin")
        sawSkin = true;
      else if (!sawSkin)
        return fail(QStringLiteral("line %1: [skin] must come first").arg(n + 1));
      if (section != "skin" && section != "palette" && section != "colours" && section != "sheet")
        return fail(QStringLiteral("line %1: unknown section [%2]").arg(n + 1).arg(section));
      continue;
    }
    const int eq = trimmed.indexOf('=');
    if (section.isEmpty() || eq <= 0)
      return fail(QStringLiteral("line %1: expected key=value in a section").arg(n + 1));
    const QString key = trimmed.left(eq).trimmed();
    const QString value = trimmed.mid(eq + 1).trimmed();
    // Keys in [skin] other than name are accepted and ignored, and its values are not checked as
    // colours.
    if (section == "skin") {
      if (key == "name") out.Name = value;
      continue;
    }
    // Every palette and colour value must be a colour name or hex form that QColor understands.
    const QColor colour = QColor::fromString(value);
    if (!colour.isValid())
      return fail(QStringLiteral("line %1: not a colour: %2").arg(n + 1).arg(value));
    if (section == "palette") {
      QPalette::ColorGroup group;
      QPalette::ColorRole role;
      if (!ParseRole(key, &group, &role))
        return fail(QStringLiteral("line %1: unknown palette role %2").arg(n + 1).arg(key));
      out.Palette.setColor(group, role, colour);
    } else {
      // Colour names must be identifiers so that the @name pattern in the sheet can find them.
      static const QRegularExpression word(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
      if (!word.match(key).hasMatch())
        return fail(QStringLiteral("line %1: bad colour name %2").arg(n + 1).arg(key));
      out.Colours.insert(key, colour);
    }
  }
  // Also catches a file with nothing but comments or blank lines.
  if (!sawSkin) return fail(QStringLiteral("no [skin] section"));
  QString sheet = sheetLines.join('\n');
  if (sheet.trimmed().isEmpty()) return fail(QStringLiteral("no [sheet] section or an empty one"));
  if (!Balanced(sheet)) return fail(QStringLiteral("unbalanced braces or comment in the sheet"));
  // References are replaced everywhere in the sheet, including inside comments, so an unknown
  // @name there also fails.
  static const QRegularExpression ref(QStringLiteral("@([A-Za-z_][A-Za-z0-9_]*)"));
  QString resolved;
  qsizetype last = 0;
  for (auto it = ref.globalMatch(sheet); it.hasNext();) {
    const auto m = it.next();
    const auto found = out.Colours.constFind(m.captured(1));
    if (found == out.Colours.constEnd())
      return fail(QStringLiteral("unknown colour @%1 in the sheet").arg(m.captured(1)));
    resolved += sheet.mid(last, m.capturedStart() - last);
    // An opaque colour becomes #rrggbb; a translucent one becomes rgba with a 0 to 255 alpha, so
    // #80ff0000 gives rgba(255,0,0,128).
    resolved += found->alpha() == 255 ? found->name(QColor::HexRgb)
                                      : QStringLiteral("rgba(%1,%2,%3,%4)")
                                            .arg(found->red())
                                            .arg(found->green())
                                            .arg(found->blue())
                                            .arg(found->alpha());
    last = m.capturedEnd();
  }
  resolved += sheet.mid(last);
  out.StyleSheet = resolved;
  *theme = out;
  return true;
}

bool LoadSkinTheme(const QString& file, SkinTheme* theme, QString* error) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
    return false;
  }
  const QByteArray bytes = f.readAll();
  const auto decoded = QString::fromUtf8(bytes);
  // Invalid UTF-8 decodes to replacement characters; a file that already contains that character
  // is refused too.
  if (decoded.contains(QChar::ReplacementCharacter)) {
    if (error) *error = QStringLiteral("%1 is not UTF-8 text").arg(file);
    return false;
  }
  if (!ParseSkinTheme(decoded, theme, error)) {
    if (error) *error = file + ": " + *error;
    return false;
  }
  // The folder is added once, so the sheet can name pictures beside the skin file through the
  // skin: prefix.
  const QString folder = QFileInfo(file).absolutePath();
  QStringList paths = QDir::searchPaths(QStringLiteral("skin"));
  if (!paths.contains(folder)) QDir::setSearchPaths(QStringLiteral("skin"), paths << folder);
  return true;
}

SkinManager& SkinManager::Instance() {
  static SkinManager manager;
  return manager;
}

void SkinManager::UseBaseStyle() {
  // The style is set only when needed, because setting it again would re-polish every widget for
  // nothing.
  if (QApplication::style() == nullptr ||
      QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void SkinManager::Apply(QWidget* window, const SkinTheme& theme, const QString& name) {
  UseBaseStyle();
  // Shown again with the same skin: nothing to redo (a new sheet re-polishes every child).
  if (window->property("skin").toString() == name && window->styleSheet() == theme.StyleSheet)
    return;
  // The old sheet is removed before the palette changes, so the new sheet is applied fresh over
  // the new palette.
  window->setStyleSheet(QString());
  window->setPalette(theme.Palette);
  window->setStyleSheet(theme.StyleSheet);
  // The stored name is what the early return above compares against on the next call.
  window->setProperty("skin", name);
  emit SkinChanged(window);
}

void SkinManager::Clear(QWidget* window) {
  UseBaseStyle();
  window->setStyleSheet(QString());
  window->setPalette(QPalette());
  // Clearing WA_SetPalette lets the window take the application palette again, as if none had been
  // set.
  window->setAttribute(Qt::WA_SetPalette, false);
  // An empty name means the next Apply never matches the early return unless its name and sheet
  // are empty too.
  window->setProperty("skin", QString());
  emit SkinChanged(window);
}

}  // namespace ui
