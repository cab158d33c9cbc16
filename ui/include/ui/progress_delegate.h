#pragma once
// Paints the progress cell of the conversion list as a progress bar. The bar is drawn by the
// style of a hidden QProgressBar that lives inside the view, so the skin's QProgressBar rules
// (chunk colour, border, text) apply to the painted cells exactly as to a real bar. A cell whose
// ProgressRole is -1 (or not set) is painted as an ordinary empty cell.
#include <QPointer>
#include <QStyledItemDelegate>

class QProgressBar;

namespace ui {

class ProgressDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // host: the view (or any widget under the skinned window); the hidden bar becomes its child.
  explicit ProgressDelegate(QWidget* host);
  ~ProgressDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // The hidden bar whose style and style sheet paint the cells.
  QProgressBar* StyleSource() const;

 private:
  QPointer<QProgressBar> bar_;
};

}  // namespace ui
