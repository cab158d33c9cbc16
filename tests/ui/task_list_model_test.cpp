// The conversion list's model and its progress cells: Qt's model checks through every kind of
// change, the cells a change touches, dropped files, and the bar painted with the skin's colours.
#include "ui/task_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>
#include <QUrl>

#include "ui/progress_delegate.h"
#include "ui/task_list_view.h"

using ui::TaskListModel;

namespace {

// Builds a Ready row converting MP4 to AVI; rows appended by the tests differ only in their source
// path.
TaskListModel::Row MakeRow(const QString& source) {
  TaskListModel::Row row;
  row.Source = source;
  row.SourceFormat = QStringLiteral("MP4");
  row.TargetFormat = QStringLiteral("AVI");
  row.State = ui::RowState::Ready;
  return row;
}

// Reads any role of one cell as a string, so numbers and tool tips compare as text.
QString Cell(const TaskListModel& model, int row, int column, int role = Qt::DisplayRole) {
  return model.data(model.index(row, column), role).toString();
}

}  // namespace

TEST(TaskListModel, PassesQtModelChecksThroughEveryChange) {
  TaskListModel model;
  // Fatal mode aborts the test at the first broken model rule during any of the changes that
  // follow.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  for (int i = 0; i < 5; ++i) model.AppendRow(MakeRow(QStringLiteral("/v/%1.mp4").arg(i)));
  ASSERT_EQ(model.rowCount(), 5);
  EXPECT_EQ(model.columnCount(), 8);
  EXPECT_EQ(TaskListModel::Headers(), (QStringList{"序号", "视频源文件", "源格式", "目标格式",
                                                   "当前时间", "转换进度", "状态", "输出文件"}));

  // Numbers follow the position: after a removal the rows below move up and renumber.
  model.RemoveRow(1);
  // Removing row 1 moves the former third row to index 1, and its number cell shows the 1-based
  // position "2", not a stored number.
  EXPECT_EQ(Cell(model, 1, TaskListModel::NumberColumn), "2");
  // Only the file name is displayed; the full path is the tool tip.
  EXPECT_EQ(Cell(model, 1, TaskListModel::SourceColumn), "2.mp4");
  EXPECT_EQ(Cell(model, 1, TaskListModel::SourceColumn, Qt::ToolTipRole), "/v/2.mp4");
  // After the swap 2.mp4 is first, and row 0's number cell reads "1".
  model.SwapRows(0, 1);
  EXPECT_EQ(Cell(model, 0, TaskListModel::SourceColumn), "2.mp4");
  model.SetOutput(0, "/out/2.avi");
  EXPECT_EQ(Cell(model, 0, TaskListModel::OutputColumn), "2.avi");
  EXPECT_EQ(Cell(model, 0, TaskListModel::OutputColumn, Qt::ToolTipRole), "/out/2.avi");
  EXPECT_EQ(Cell(model, 0, TaskListModel::NumberColumn), "1");
  // Ids stay with their rows through removals and swaps, so the id read at index 1 maps back to 1.
  EXPECT_EQ(model.IndexOfId(model.At(1).Id), 1);

  // A progress update touches its own cell only; an unchanged value emits nothing.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.SetProgress(2, 37);
  ASSERT_EQ(changed.size(), 1);
  // Equal top-left and bottom-right indexes mean the signal covers exactly row 2's progress cell.
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2, TaskListModel::ProgressColumn));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(2, TaskListModel::ProgressColumn));
  // Repeating 37, and setting this row's time to "0", are both expected to emit nothing, so the
  // count stays at one.
  model.SetProgress(2, 37);
  model.SetTime(2, QStringLiteral("0"));
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(model.data(model.index(2, TaskListModel::ProgressColumn), TaskListModel::ProgressRole),
            37);
  EXPECT_EQ(Cell(model, 2, TaskListModel::ProgressColumn, Qt::AccessibleTextRole), "37%");
  // Values above 100 are clamped: 250 is stored as 100.
  model.SetProgress(2, 250);
  EXPECT_EQ(model.At(2).Progress, 100);

  // A failed row carries its reason as the tool tip of every cell.
  model.SetState(3, ui::RowState::Failed, QStringLiteral("Invalid data"));
  EXPECT_EQ(Cell(model, 3, TaskListModel::StateColumn), "失败");
  // The failure reason shows on the time column's tool tip too, not only on the state cell.
  EXPECT_EQ(Cell(model, 3, TaskListModel::TimeColumn, Qt::ToolTipRole), "Invalid data");

  // Out-of-range requests change nothing.
  model.RemoveRow(17);
  model.SwapRows(0, 9);
  model.SetState(-1, ui::RowState::Finished);
  // Five rows minus the one removed earlier leave four; the three out-of-range calls changed
  // nothing.
  EXPECT_EQ(model.rowCount(), 4);
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(TaskListModel, DroppedLocalFilesAreHandedOutNeverMoved) {
  TaskListModel model;
  QSignalSpy dropped(&model, &TaskListModel::filesDropped);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/a/one.mp4"), QUrl("https://example.com/x.mp4"),
                 QUrl::fromLocalFile("/a/two.avi")});
  // Row and column -1 with an invalid parent is a drop onto the empty area rather than onto a row.
  EXPECT_TRUE(model.canDropMimeData(&files, Qt::CopyAction, -1, -1, {}));
  EXPECT_FALSE(model.supportedDropActions() & Qt::MoveAction);
  EXPECT_TRUE(model.dropMimeData(&files, Qt::CopyAction, -1, -1, {}));
  ASSERT_EQ(dropped.size(), 1);
  // The https link is left out; the two local paths are passed on in their dropped order.
  EXPECT_EQ(dropped[0][0].toStringList(), (QStringList{"/a/one.mp4", "/a/two.avi"}));
  QMimeData text;
  text.setText("hello");
  EXPECT_FALSE(model.canDropMimeData(&text, Qt::CopyAction, -1, -1, {}));
  // Dropping only emits the list; the model adds no rows itself.
  EXPECT_EQ(model.rowCount(), 0);
}

// The cell is painted by the style of the hidden bar, so the skin's chunk colour shows.
TEST(ProgressDelegate, PaintsTheBarInTheSkinsColours) {
  QTableView view;
  // A white bar and a red chunk give colours that are easy to tell apart in the grabbed image.
  view.setStyleSheet(
      "QProgressBar { background: #ffffff; border: 0px; }"
      " QProgressBar::chunk { background: #ff0000; }");
  TaskListModel model;
  ui::ProgressDelegate* delegate = ui::SetUpTaskListView(&view, &model);
  ASSERT_TRUE(delegate);
  EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), 20);
  EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(view.showGrid());
  model.AppendRow(MakeRow("/v/a.mp4"));
  model.AppendRow(MakeRow("/v/b.mp4"));
  model.SetProgress(0, 100);
  model.SetProgress(1, 0);
  // The view is sized and shown before grabbing so the progress column is laid out with a real
  // width.
  view.resize(800, 200);
  view.show();
  const QImage shot = view.grab().toImage();
  const int x = view.columnViewportPosition(TaskListModel::ProgressColumn) + 10;
  // Column and row positions are relative to the viewport, so its offset inside the view, past the
  // headers, is added to reach pixels of the grabbed image.
  const QPoint viewport = view.viewport()->mapTo(&view, QPoint(0, 0));
  // Ten pixels into each cell lies inside the bar: the 100% row should be chunk colour, the 0% row
  // background.
  const QColor full = shot.pixelColor(viewport + QPoint(x, view.rowViewportPosition(0) + 10));
  const QColor empty = shot.pixelColor(viewport + QPoint(x, view.rowViewportPosition(1) + 10));
  EXPECT_EQ(full, QColor(0xff, 0, 0)) << full.name().toStdString();
  EXPECT_EQ(empty, QColor(0xff, 0xff, 0xff)) << empty.name().toStdString();
}
