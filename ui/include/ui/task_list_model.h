#pragma once
// The rows of the conversion list: eight columns ("序号" … "状态", "输出文件"), one row per source
// file, each with an id given when it is added. The source and output columns show file names;
// their tool tips hold the whole paths. The number column follows the row's position. The progress
// cell carries its value in ProgressRole (0…100, -1 = no bar) and is painted by ProgressDelegate.
// Files dropped on the list (text/uri-list with local files) are handed out through
// filesDropped; the model itself never adds rows for them.
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "queue/row_state.h"

namespace ui {

// The state of a row (kept below Qt, with the list's rules). The "状态" column shows Caption,
// and a kept list stores StateKey.
using RowState = queue::RowState;
// "准备", "转换中...", "暂停", "停止", "完成", "失败".
QString Caption(RowState state);
// "ready", "converting", "paused", "stopped", "finished", "failed".
QString StateKey(RowState state);
// A stored state: its key, or its caption as older kept lists stored it; nullopt otherwise.
std::optional<RowState> StateFromStored(const QString& text);

class TaskListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    NumberColumn,
    SourceColumn,
    SourceFormatColumn,
    TargetFormatColumn,
    TimeColumn,
    ProgressColumn,
    StateColumn,
    OutputColumn,
    ColumnCount
  };
  enum Role { ProgressRole = Qt::UserRole + 1, RowIdRole };

  struct Row {
    uint64_t Id = 0;
    int Number = 0;  // "序号", set by the model
    QString Source;
    QString SourceFormat;
    QString TargetFormat;
    QString Time = QStringLiteral("0");
    int Progress = -1;  // 0…100, -1 = no bar
    RowState State = RowState::Ready;
    QString ToolTip;  // the reason of a failed row
    QString Output;   // the output file (whole path); empty until it is named
  };

  explicit TaskListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // Appends a row (its id is assigned here) and returns its index.
  int AppendRow(Row row);
  void RemoveRow(int row);
  void Clear();
  // Exchanges the contents of two rows (the numbers stay with the positions).
  void SwapRows(int a, int b);

  const Row& At(int row) const { return rows_.at(static_cast<size_t>(row)); }
  int Count() const { return static_cast<int>(rows_.size()); }
  // The row of an id, or -1.
  int IndexOfId(uint64_t id) const;

  // Each setter emits dataChanged for the one cell it changed, and only when it changed.
  void SetTime(int row, const QString& text);
  void SetProgress(int row, int percent);
  void SetState(int row, RowState state, const QString& toolTip = {});
  void SetOutput(int row, const QString& output);
  void SetTargetFormat(int row, const QString& format);

  // The header captions, left to right.
  static QStringList Headers();

 signals:
  void filesDropped(const QStringList& files);

 private:
  void EmitCell(int row, int column);
  void Renumber(int from);
  static QStringList LocalFiles(const QMimeData* data);

  std::vector<Row> rows_;
  uint64_t nextId_ = 1;
};

}  // namespace ui
