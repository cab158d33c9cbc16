#include "app/list/open_filters.h"

#include <QSet>

#include "formats/open_filter.h"

namespace app {

QString OpenFilterText() {
  QString text;
  for (const formats::OpenFilterEntry& entry : formats::OpenFilterEntries())
    text += QString::fromUtf8(entry.Name) + '|' + QString::fromUtf8(entry.Patterns) + '|';
  return text;
}

QString OpenDialogFilter() {
  QStringList entries;
  for (const formats::OpenFilterEntry& entry : formats::OpenFilterEntries()) {
    QString name = QString::fromUtf8(entry.Name);
    QStringList patterns;
    QSet<QString> seen;
    for (const QString& pattern :
         QString::fromUtf8(entry.Patterns).split(';', Qt::SkipEmptyParts)) {
      if (pattern == "*.*") {
        if (!seen.contains("*")) patterns << "*", seen.insert("*");
        continue;
      }
      for (const QString& variant : {pattern.toLower(), pattern.toUpper()})
        if (!seen.contains(variant)) patterns << variant, seen.insert(variant);
    }
    // Qt takes the patterns from the last parentheses of the entry: the name keeps its own
    // "(*.avi)" for the reader and the full list follows.
    const int paren = name.indexOf(" (");
    if (paren >= 0) name = name.left(paren);
    entries << QStringLiteral("%1 (%2)").arg(name, patterns.join(' '));
  }
  return entries.join(QStringLiteral(";;"));
}

}  // namespace app
