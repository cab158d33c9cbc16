#pragma once
// The file-type filter of the two open dialogs ("添加一个视频文件", "添加多个视频文件").
#include <QString>
#include <QStringList>

namespace app {

// The filter in its profile form: one text of "name|patterns|" entries, patterns separated by ';'.
QString OpenFilterText();
// The same entries for Qt's dialogs: "name (p1 p2 …)" joined by ";;", the first entry first.
// Patterns match without regard to letter case, as the entries were written for, and "*.*"
// matches every file.
QString OpenDialogFilter();

}  // namespace app
