/*
 * Builds the format-choice dialog: a tab widget of four icon lists filled from
 * formats::CataloguePages, where each list's selection becomes a format type through
 * formats::FormatTypeOf (page plus row) and is kept in formatType_. While a task is bound, every
 * selection change is also written into it. An event filter on the list viewports makes a press on
 * empty space clear the selection and turns a double-click into "下一步". ChooseFormatAndSheet runs
 * the chain: bind, show the catalogue modally, unbind, then fill and show the sheet, and loop back
 * to the catalogue whenever the sheet is cancelled.
 */
#include "app/choose/catalogue_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/choose/format_icons.h"
#include "app/choose/sheet_window.h"
#include "app/look/skins.h"
#include "formats/catalogue.h"
#include "formats/pending_task.h"
#include "ui/dialog_service.h"

namespace app {
namespace {

// Both values go to setFixedSize, so the catalogue cannot be resized.
constexpr int kWidth = 834;
constexpr int kHeight = 599;

// The order in which the lists are filled when the window is made: the page shown first comes
// last, so its first entry is the selection the catalogue starts with.
constexpr int kFillOrder[] = {2, 1, 3, 0};

// A page counts as audio only by its Base; in the constructor's fill loop it is the one page whose
// first row is not preselected.
bool IsAudioPage(const formats::CataloguePage& page) { return page.Base == 200; }

}  // namespace

TForm7::TForm7(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("catalogueWindow"));
  setWindowTitle(QString::fromUtf8(formats::kCatalogueCaption));
  setAccessibleName(windowTitle());
  setFixedSize(kWidth, kHeight);

  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("请选择您要转换的影片格式："), this);
  label->setObjectName(QStringLiteral("catalogueLabel"));
  label->setAccessibleName(label->text());
  layout->addWidget(label);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("cataloguePages"));
  pages_->setAccessibleName(QStringLiteral("格式分类"));
  layout->addWidget(pages_, 1);

  const auto catalogue = formats::CataloguePages();
  // The loop stops at whichever is smaller, the catalogue or the four list slots, so extra
  // catalogue pages get no tab.
  for (size_t i = 0; i < catalogue.size() && i < lists_.size(); ++i) {
    const formats::CataloguePage& page = catalogue[i];
    auto* list = new QListWidget(pages_);
    // Object names are 1-based: the tab at index 0 holds "formatList1".
    list->setObjectName(QStringLiteral("formatList%1").arg(i + 1));
    list->setAccessibleName(QString::fromUtf8(page.Title));
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(kFormatIconSize, kFormatIconSize));
    list->setGridSize(QSize(150, 112));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setWordWrap(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse events reach the viewport rather than the list itself, so the filter goes on the
    // viewport; eventFilter matches watched against each list's viewport.
    list->viewport()->installEventFilter(this);
    lists_[i] = list;
    pages_->addTab(list, QString::fromUtf8(page.Title));
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  next_ = new QPushButton(QStringLiteral("下一步"), this);
  next_->setObjectName(QStringLiteral("nextButton"));
  next_->setAccessibleName(next_->text());
  next_->setDefault(true);
  next_->setAutoDefault(true);
  cancel_ = new QPushButton(QStringLiteral("取消"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setAccessibleName(cancel_->text());
  cancel_->setAutoDefault(false);
  buttons->addWidget(next_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  // Creation: each list filled after clearing it, the shown page last; the video lists select
  // their first entry, the audio list nothing.
  for (const int i : kFillOrder) {
    const formats::CataloguePage& page = catalogue[i];
    QListWidget* list = lists_[i];
    list->clear();
    for (const char* caption : page.Captions) {
      // count() is read before the new item is added, so it is the row this item will get; the
      // third caption, for example, is looked up with index 2.
      const int code = formats::FormatTypeOf(page, list->count());
      auto* item = new QListWidgetItem(FormatIcon(code), QString::fromUtf8(caption), list);
      item->setData(Qt::AccessibleTextRole, item->text());
      item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    // The connection is made after the items are added, so filling never calls SelectionChanged;
    // setCurrentRow on the next line does. With kFillOrder {2, 1, 3, 0}, pages 2, 1 and 0 each set
    // formatType_ in turn, page 3 (audio) sets nothing, and page 0 wins.
    connect(list, &QListWidget::itemSelectionChanged, this,
            [this, i = static_cast<int>(i)] { SelectionChanged(i); });
    if (!IsAudioPage(page)) list->setCurrentRow(0);
  }
  // currentChanged is connected only after this, so start-up never runs PageChanged and cannot
  // overwrite the selection made by the fill loop.
  pages_->setCurrentIndex(0);
  connect(pages_, &QTabWidget::currentChanged, this, &TForm7::PageChanged);
  connect(next_, &QPushButton::clicked, this, &TForm7::Next);
  connect(cancel_, &QPushButton::clicked, this, &TForm7::reject);
}

// The current choice is copied at once, so the task holds a format even if the user never touches
// the lists.
void TForm7::Bind(formats::PendingTask* task) {
  task_ = task;
  if (task_) task_->FormatType = formatType_;
}

void TForm7::SelectionChanged(int page) {
  const QListWidget* list = lists_[page];
  const QList<QListWidgetItem*> selected = list->selectedItems();
  // selectedItems holds at most one item under SingleSelection; an empty selection gives row −1,
  // which FormatTypeOf turns into the page's "no format" value.
  const int index = selected.isEmpty() ? -1 : list->row(selected.front());
  formatType_ = formats::FormatTypeOf(formats::CataloguePages()[page], index);
  if (task_) task_->FormatType = formatType_;
}

// Switching tabs always selects the new page's first entry, the audio page included, so the format
// type follows the visible page.
void TForm7::PageChanged(int page) {
  // QTabWidget reports −1 when it has no current tab; anything outside the four slots is ignored.
  if (page < 0 || page >= static_cast<int>(lists_.size())) return;
  QListWidget* list = lists_[page];
  if (list->count() > 0) {
    list->setCurrentRow(0);
    // Selects the first entry explicitly as well, so the entry ends up selected and not only
    // current.
    list->item(0)->setSelected(true);
  }
  // The page's base even when its first entry was selected already.
  SelectionChanged(page);
}

void TForm7::showEvent(QShowEvent* event) {
  // Reset on each show, so a "2" left over from an earlier cancel does not survive into a new add.
  catalogueResult_ = QStringLiteral("1");
  ApplyOwnersSkin(this);
  QDialog::showEvent(event);
}

void TForm7::ChooseFormatMessage() {
  dialogs_.Inform(this, QString::fromUtf8(formats::kHintCaption),
                  QString::fromUtf8(formats::kChooseFormatMessage));
}

void TForm7::Next() {
  // Without a selected entry the sheet would have nothing to show.
  if (!formats::FindCatalogueEntry(formatType_)) {
    ChooseFormatMessage();
    return;
  }
  accept();
}

void TForm7::reject() {
  // QDialog routes Esc and the close box through reject as well, so all three ways out record "2".
  catalogueResult_ = QStringLiteral("2");
  QDialog::reject();
}

// Only the viewports of the four lists are handled; any other watched object falls through to
// QDialog.
bool TForm7::eventFilter(QObject* watched, QEvent* event) {
  for (QListWidget* list : lists_) {
    if (!list || watched != list->viewport()) continue;
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        // A press on empty space leaves the list without a selection.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Every press clears the flag, so a double-click that was left unfinished cannot swallow a
        // later release.
        afterDoubleClick_ = false;
        if (mouse->button() == Qt::LeftButton &&
            !list->indexAt(mouse->position().toPoint()).isValid()) {
          list->clearSelection();
          list->setCurrentIndex(QModelIndex());
        }
        break;
      }
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
        // A double-click arrives as press, release, double-click, release. The last release is
        // skipped because the double-click already showed the message or went on.
        if (afterDoubleClick_) {
          afterDoubleClick_ = false;
          break;
        }
        // A left release that leaves no selection (for example after a press on empty space) asks
        // for a format.
        if (list->selectedItems().isEmpty()) ChooseFormatMessage();
        break;
      case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        afterDoubleClick_ = true;
        // The entry under the pointer is the one meant, selected or not yet.
        const QModelIndex index = list->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
          list->setCurrentIndex(index);
        } else {
          list->clearSelection();
          list->setCurrentIndex(QModelIndex());
        }
        if (list->selectedItems().isEmpty())
          ChooseFormatMessage();
        else
          Next();
        // Consuming the double-click keeps the list from also acting on it after Next may already
        // have accepted the dialog.
        return true;
      }
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Loops until the sheet is confirmed or the catalogue is left; PrepareForAdd runs once before the
// loop, so the sheet's cut state is reset once per add and not on each return from the sheet.
bool ChooseFormatAndSheet(TForm7& catalogue, TForm8& sheet, formats::PendingTask& task,
                          const std::string& outputFolder, std::optional<int64_t> sourceDuration,
                          bool singleFile, std::optional<double> sourceAspect) {
  ui::DialogService& dialogs = catalogue.Dialogs();
  sheet.PrepareForAdd(singleFile);
  bool confirmed = false;
  for (;;) {
    // The task is bound only while the catalogue is modal, so selection changes made while it is
    // hidden never touch the task.
    catalogue.Bind(&task);
    const int chosen = dialogs.ShowModal(&catalogue);
    catalogue.Bind(nullptr);
    if (chosen != QDialog::Accepted) break;
    // The sheet reads task.FormatType, which the bound catalogue has just written.
    sheet.Fill(task, outputFolder, sourceDuration, sourceAspect);
    const int sheetResult = dialogs.ShowModal(&sheet);
    sheet.Release();
    if (sheetResult == QDialog::Accepted) {
      confirmed = true;
      break;
    }
    // The sheet was cancelled: back to the catalogue.
  }
  return confirmed;
}

}  // namespace app
