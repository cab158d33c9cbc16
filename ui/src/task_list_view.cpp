#include "ui/task_list_view.h"

#include <QHeaderView>
#include <QTableView>

#include "ui/progress_delegate.h"
#include "ui/task_list_model.h"

namespace ui {

ProgressDelegate* SetUpTaskListView(QTableView* view, TaskListModel* model) {
  view->setModel(model);
  view->setShowGrid(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->setAlternatingRowColors(false);
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(20);
  rows->setDefaultSectionSize(20);
  QHeaderView* columns = view->horizontalHeader();
  columns->setHighlightSections(false);
  columns->setStretchLastSection(true);
  // Fits the main window's list without a horizontal scroll bar; long paths keep their file
  // name visible (elided on the left).
  const int widths[TaskListModel::ColumnCount] = {38, 130, 52, 60, 64, 82, 50};
  view->setTextElideMode(Qt::ElideLeft);
  for (int c = 0; c < TaskListModel::ColumnCount; ++c) view->setColumnWidth(c, widths[c]);
  view->setAcceptDrops(true);
  view->viewport()->setAcceptDrops(true);
  view->setDragDropMode(QAbstractItemView::DropOnly);
  view->setDropIndicatorShown(false);
  view->setDefaultDropAction(Qt::CopyAction);
  auto* delegate = new ProgressDelegate(view);
  view->setItemDelegateForColumn(TaskListModel::ProgressColumn, delegate);
  return delegate;
}

}  // namespace ui
