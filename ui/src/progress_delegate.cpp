/*
 * Paints the task list's progress column as a progress bar, and every other cell as usual. A
 * hidden QProgressBar is made on the host widget only to supply the style and the state that the
 * painting copies, so a style sheet aimed at its object name styles the painted bars too. Cells
 * without a ProgressRole value, or with a negative one, fall back to the default painting.
 */
#include "ui/progress_delegate.h"

#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include "ui/task_list_model.h"

namespace ui {

ProgressDelegate::ProgressDelegate(QWidget* host) : QStyledItemDelegate(host) {
  // The bar is never shown; initFrom copies its palette, font and state into each painted bar.
  bar_ = new QProgressBar(host);
  bar_->setObjectName(QStringLiteral("taskProgressStyle"));
  bar_->setAccessibleName(QStringLiteral("转换进度"));
  bar_->setRange(0, 100);
  bar_->setTextVisible(true);
  bar_->hide();
}

ProgressDelegate::~ProgressDelegate() { delete bar_.data(); }

QProgressBar* ProgressDelegate::StyleSource() const { return bar_.data(); }

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const QVariant value = index.data(TaskListModel::ProgressRole);
  // bar_ can be null once the host has deleted its child, and then the plain cell is painted.
  if (!bar_ || !value.isValid() || value.toInt() < 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The cell's own background and selection first, then the bar inside a small margin.
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  cell.text.clear();
  const QWidget* view = option.widget;
  QStyle* viewStyle = view ? view->style() : bar_->style();
  viewStyle->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);

  QStyleOptionProgressBar bar;
  bar.initFrom(bar_);
  // The bar sits 2 pixels inside the cell; a value of 42 fills 42 percent and reads "42%".
  bar.rect = option.rect.adjusted(2, 2, -2, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = value.toInt();
  bar.text = QStringLiteral("%1%").arg(bar.progress);
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state |= QStyle::State_Enabled | QStyle::State_Horizontal;
  painter->save();
  // save and restore keep the style's pen and brush changes from leaking into the next cell.
  bar_->style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, bar_);
  painter->restore();
}

}  // namespace ui
