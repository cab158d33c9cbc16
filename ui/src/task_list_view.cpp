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
  columns->setStretchLastSection(false);
  // The short columns always show their whole text (header included); the source and output
  // names share what is left and elide in the middle, the whole path in their tool tips.
  using M = TaskListModel;
  columns->setMinimumSectionSize(24);
  for (int c : {M::NumberColumn, M::SourceFormatColumn, M::TargetFormatColumn, M::TimeColumn,
                M::StateColumn})
    columns->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  columns->setSectionResizeMode(M::ProgressColumn, QHeaderView::Fixed);
  view->setColumnWidth(M::ProgressColumn, 82);
  for (int c : {M::SourceColumn, M::OutputColumn})
    columns->setSectionResizeMode(c, QHeaderView::Stretch);
  view->setTextElideMode(Qt::ElideMiddle);
  // Tab leaves the list for the next control; the arrow keys move the selection.
  view->setTabKeyNavigation(false);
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
