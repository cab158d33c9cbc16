/*
 * Holds the rows of the conversion list and shows them to views as a flat table, one row per file.
 * Each row gets a unique Id when it is added, which callers look up with IndexOfId because
 * positions change, and a Number that is its 1-based position and is kept right on removal and
 * swaps. The setters change one field and signal only the cells that changed, ignoring bad row
 * indexes and equal values. Progress reaches the view through ProgressRole for the delegate that
 * paints it, and files dropped from a file manager are passed on through filesDropped, not added
 * here.
 */
#include "ui/task_list_model.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace ui {

namespace {

struct StateCaption {
  RowState State;
  const char* Caption;
};
// Each state's caption as shown in the state column; StateFromStored also reads these captions
// back.
constexpr StateCaption kStateCaptions[] = {
    {RowState::Ready, "准备"},   {RowState::Converting, "转换中..."}, {RowState::Paused, "暂停"},
    {RowState::Stopped, "停止"}, {RowState::Finished, "完成"},        {RowState::Failed, "失败"},
};

}  // namespace

QString Caption(RowState state) {
  for (const StateCaption& entry : kStateCaptions)
    if (entry.State == state) return QString::fromUtf8(entry.Caption);
  // A state missing from the table shows the first caption.
  return QString::fromUtf8(kStateCaptions[0].Caption);
}

QString StateKey(RowState state) { return QString::fromLatin1(queue::StateKey(state)); }

// Accepts the queue's key for a state or its displayed caption, and gives nullopt for text that is
// neither.
std::optional<RowState> StateFromStored(const QString& text) {
  if (const auto state = queue::StateFromKey(text.toStdString())) return state;
  for (const StateCaption& entry : kStateCaptions)
    if (text == QString::fromUtf8(entry.Caption)) return entry.State;
  return std::nullopt;
}

TaskListModel::TaskListModel(QObject* parent) : QAbstractTableModel(parent) {}

// One caption per column, in column index order, since headerData picks by section number.
QStringList TaskListModel::Headers() {
  return {QStringLiteral("序号"),     QStringLiteral("视频源文件"), QStringLiteral("源格式"),
          QStringLiteral("目标格式"), QStringLiteral("当前时间"),   QStringLiteral("转换进度"),
          QStringLiteral("状态"),     QStringLiteral("输出文件")};
}

// A valid parent has no rows, which keeps the model a flat table.
int TaskListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

// Rows out of range and unused roles give an empty QVariant.
QVariant TaskListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count() || index.column() >= ColumnCount) return {};
  const Row& row = At(index.row());
  // Only the progress column answers ProgressRole, so the delegate leaves every other cell alone.
  if (role == ProgressRole) return index.column() == ProgressColumn ? row.Progress : QVariant();
  if (role == RowIdRole) return QVariant::fromValue<qulonglong>(row.Id);
  if (role == Qt::ToolTipRole) {
    // The source cell shows only the file name, so its tooltip gives the full path, with any row
    // tooltip on the next line.
    if (index.column() == SourceColumn)
      return row.ToolTip.isEmpty() ? row.Source : row.Source + QLatin1Char('\n') + row.ToolTip;
    if (index.column() == OutputColumn && !row.Output.isEmpty()) return row.Output;
    if (!row.ToolTip.isEmpty()) return row.ToolTip;
    return {};
  }
  // The accessible text matches the display text, except for the progress column below.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case NumberColumn:
      return QString::number(row.Number);
    case SourceColumn:
      // Only the file name is shown; the full path is in the tooltip.
      return QFileInfo(row.Source).fileName();
    case SourceFormatColumn:
      return row.SourceFormat;
    case TargetFormatColumn:
      return row.TargetFormat;
    case TimeColumn:
      return row.Time;
    case ProgressColumn:
      // The bar is painted; screen readers get its value as text.
      if (role == Qt::AccessibleTextRole && row.Progress >= 0)
        return QStringLiteral("%1%").arg(row.Progress);
      return QString();
    case StateColumn:
      return Caption(row.State);
    case OutputColumn:
      return QFileInfo(row.Output).fileName();
  }
  return {};
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return Headers().at(section);
  return {};
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the empty area of the view, so files can be dropped anywhere on
  // the list, not just onto a row.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QStringList TaskListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

Qt::DropActions TaskListModel::supportedDropActions() const {
  // Never a move: a file manager would delete the files it dropped.
  return Qt::CopyAction | Qt::LinkAction;
}

QStringList TaskListModel::LocalFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

bool TaskListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                    const QModelIndex&) const {
  return !LocalFiles(data).isEmpty();
}

bool TaskListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                 const QModelIndex&) {
  // Qt calls with IgnoreAction to ask whether a drop would be taken; returning true accepts it.
  if (action == Qt::IgnoreAction) return true;
  const QStringList files = LocalFiles(data);
  if (files.isEmpty()) return false;
  // The rows are added by whoever handles the signal.
  emit filesDropped(files);
  return true;
}

// Ids come from nextId_ and are not reused after RemoveRow or Clear; Number is the new position
// plus one.
int TaskListModel::AppendRow(Row row) {
  const int at = Count();
  row.Id = nextId_++;
  row.Number = at + 1;
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
  return at;
}

void TaskListModel::RemoveRow(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  // Every row after the removed one moves up one place and gets its Number lowered by one.
  Renumber(row);
}

// Only the Number cells from the given row to the end are signalled.
void TaskListModel::Renumber(int from) {
  for (int i = from; i < Count(); ++i) rows_[static_cast<size_t>(i)].Number = i + 1;
  if (from < Count()) emit dataChanged(index(from, NumberColumn), index(Count() - 1, NumberColumn));
}

void TaskListModel::Clear() {
  // An empty model skips the reset, so views are not reset for nothing.
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void TaskListModel::SwapRows(int a, int b) {
  if (a == b || a < 0 || b < 0 || a >= Count() || b >= Count()) return;
  std::swap(rows_[static_cast<size_t>(a)], rows_[static_cast<size_t>(b)]);
  // The rows move with all their fields, then the Numbers are swapped back so each Number still
  // matches its position.
  std::swap(rows_[static_cast<size_t>(a)].Number, rows_[static_cast<size_t>(b)].Number);
  const int first = std::min(a, b), last = std::max(a, b);
  // The whole block from the first row to the last is signalled, including unchanged rows between
  // them.
  emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

// A linear search; -1 means the row is gone.
int TaskListModel::IndexOfId(uint64_t id) const {
  for (int i = 0; i < Count(); ++i)
    if (rows_[static_cast<size_t>(i)].Id == id) return i;
  return -1;
}

void TaskListModel::EmitCell(int row, int column) {
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell);
}

void TaskListModel::SetTime(int row, const QString& text) {
  if (row < 0 || row >= Count() || rows_[static_cast<size_t>(row)].Time == text) return;
  rows_[static_cast<size_t>(row)].Time = text;
  EmitCell(row, TimeColumn);
}

void TaskListModel::SetProgress(int row, int percent) {
  if (row < 0 || row >= Count()) return;
  // Values are kept between -1 and 100, with -1 meaning no bar; 130 becomes 100 and -5 becomes -1.
  percent = std::clamp(percent, -1, 100);
  if (rows_[static_cast<size_t>(row)].Progress == percent) return;
  rows_[static_cast<size_t>(row)].Progress = percent;
  EmitCell(row, ProgressColumn);
}

void TaskListModel::SetState(int row, RowState state, const QString& toolTip) {
  if (row < 0 || row >= Count()) return;
  Row& r = rows_[static_cast<size_t>(row)];
  // The row tooltip shows on every column, so a tooltip change signals the whole row and a state
  // change alone signals just the state cell.
  if (r.State == state && r.ToolTip == toolTip) return;
  const bool tipChanged = r.ToolTip != toolTip;
  r.State = state;
  r.ToolTip = toolTip;
  if (tipChanged)
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
  else
    EmitCell(row, StateColumn);
}

void TaskListModel::SetOutput(int row, const QString& output) {
  // Like the other setters, an out-of-range row or an unchanged value does nothing and sends no
  // signal.
  if (row < 0 || row >= Count() || rows_[static_cast<size_t>(row)].Output == output) return;
  rows_[static_cast<size_t>(row)].Output = output;
  EmitCell(row, OutputColumn);
}

void TaskListModel::SetTargetFormat(int row, const QString& format) {
  if (row < 0 || row >= Count() || rows_[static_cast<size_t>(row)].TargetFormat == format) return;
  rows_[static_cast<size_t>(row)].TargetFormat = format;
  EmitCell(row, TargetFormatColumn);
}

}  // namespace ui
