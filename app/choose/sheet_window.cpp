/*
 * Builds the option sheet as a view over the sheet model held in model_: one combo box per
 * SheetRole, filter check boxes, six digit-only cut boxes, a cut check and a preview button. Every
 * user edit goes to the model first. When the model returns an error, the widget is set back to
 * the model's value under a QSignalBlocker and the message is shown through the dialog service.
 * ShowLists and ShowCut re-read the model and write the widgets with their signals blocked, so a
 * refresh never loops back into the model. Per add, PrepareForAdd comes first; Fill then loads a
 * task before each showing, and Confirm writes the choice back into that task.
 */
#include "app/choose/sheet_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

#include "app/help/url_opener.h"
#include "app/look/skins.h"
#include "formats/catalogue.h"
#include "formats/option_resolution.h"
#include "ui/dialog_service.h"

namespace app {
namespace {

using formats::SheetRole;

constexpr int kWidth = 613;
constexpr int kHeight = 647;
// The most rows any option list's drop-down shows before it scrolls.
constexpr int kVisibleRows = 30;

// Both overloads read their bytes as UTF-8.
QString Text(const std::string& text) { return QString::fromStdString(text); }
QString Text(const char* text) { return QString::fromUtf8(text); }

// "视频编码器：" → "视频编码器"
QString WithoutColon(QString label) {
  // Handles the full-width colon as well as the ASCII one, and removes only one trailing colon.
  if (label.endsWith(QChar(0xFF1A)) || label.endsWith(QLatin1Char(':'))) label.chop(1);
  return label;
}

// A cut box: digits only. Typed keys go through the sheet's key filter (digits, backspace and
// Enter pass, any other character is refused with a message); navigation and editing keys that
// type nothing (Tab, Esc, arrows, Delete) work as in any box; a paste is taken only when it is
// all digits; the validator catches whatever else could bring text in.
class CutBoxEdit : public QLineEdit {
 public:
  CutBoxEdit(std::function<void()> refused, QWidget* parent)
      : QLineEdit(parent), refused_(std::move(refused)) {
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    setAcceptDrops(false);
    setAlignment(Qt::AlignRight);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Paste)) {
      const QString pasted = QApplication::clipboard()->text();
      // The paste is dropped: the event never reaches QLineEdit, and only the refusal message is
      // shown.
      if (!AllDigits(pasted)) return refused_();
      QLineEdit::keyPressEvent(event);
      return;
    }
    const QString text = event->text();
    // Only printable text typed without Ctrl or Alt is checked, so shortcuts such as select-all or
    // undo pass unchanged.
    const bool types = !text.isEmpty() && text.at(0).isPrint() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (types) {
      // Input methods can deliver several characters in one event; any one refused character
      // rejects all of them.
      for (const char32_t key : text.toUcs4())
        if (!formats::OptionSheet::CutKeyAllowed(key)) return refused_();
    }
    QLineEdit::keyPressEvent(event);
  }

 private:
  static bool AllDigits(const QString& text) {
    for (const QChar c : text)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
  }
  std::function<void()> refused_;
};

struct CutBoxInfo {
  const char* Name;
  const char* Unit;
};
// The order must follow formats::CutBox, because the index is cast to CutBox when the model is
// read or written: the first three boxes form the start row and the last three the stop row.
constexpr CutBoxInfo kCutBoxes[formats::kCutBoxCount] = {
    {"startHoursBox", "时"}, {"startMinutesBox", "分"}, {"startSecondsBox", "秒"},
    {"stopHoursBox", "时"},  {"stopMinutesBox", "分"},  {"stopSecondsBox", "秒"},
};

}  // namespace

TForm8::TForm8(ui::DialogService& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("sheetWindow"));
  setWindowTitle(Text(formats::kSheetCaption));
  setAccessibleName(windowTitle());
  setFixedSize(kWidth, kHeight);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  layout->addLayout(top);

  const auto addLabel = [this](QGridLayout* grid, const QString& text, QWidget* buddy, int row,
                               int column) {
    auto* label = new QLabel(text, this);
    // The label's name is derived from its buddy: the source box's label is "sourceBoxLabel".
    label->setObjectName(buddy->objectName() + QStringLiteral("Label"));
    label->setAccessibleName(WithoutColon(text));
    label->setBuddy(buddy);
    grid->addWidget(label, row, column);
  };
  const auto makeList = [this](SheetRole role) {
    const formats::SheetRoleInfo& info = formats::RoleInfo(role);
    auto* list = new QComboBox(this);
    // The name is the role's Code in lower case plus "List"; a Code of "VB", for example, gives
    // "vbList".
    list->setObjectName(QString::fromLatin1(info.Code).toLower() + QStringLiteral("List"));
    list->setAccessibleName(WithoutColon(Text(info.Label)));
    list->setEditable(false);
    list->setMaxVisibleItems(kVisibleRows);
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(12);
    // lists_ is indexed by the role's numeric value, so each SheetRole must fit inside the array.
    lists_[static_cast<size_t>(role)] = list;
    // activated fires only on a user's choice, not on setCurrentIndex, so ShowLists' own writes
    // never reach Pick.
    connect(list, &QComboBox::activated, this, [this, role](int index) { Pick(role, index); });
    return list;
  };

  source_ = new QLineEdit(this);
  source_->setObjectName(QStringLiteral("sourceBox"));
  source_->setAccessibleName(QStringLiteral("视频源"));
  source_->setReadOnly(true);
  addLabel(top, QStringLiteral("视频源："), source_, 0, 0);
  top->addWidget(source_, 0, 1, 1, 3);

  output_ = new QLineEdit(this);
  output_->setObjectName(QStringLiteral("outputBox"));
  output_->setAccessibleName(QStringLiteral("输出文件"));
  output_->setReadOnly(true);
  addLabel(top, QStringLiteral("输出文件："), output_, 1, 0);
  top->addWidget(output_, 1, 1, 1, 3);

  QComboBox* ve = makeList(SheetRole::VE);
  addLabel(top, Text(formats::RoleInfo(SheetRole::VE).Label), ve, 2, 0);
  top->addWidget(ve, 2, 1, 1, 3);
  top->setColumnStretch(1, 1);
  top->setColumnStretch(3, 1);

  auto* videoGroup = new QGroupBox(QStringLiteral("视频编码详细设置"), this);
  videoGroup->setObjectName(QStringLiteral("videoGroup"));
  videoGroup->setAccessibleName(videoGroup->title());
  auto* video = new QGridLayout(videoGroup);
  const SheetRole videoRoles[] = {SheetRole::VB, SheetRole::RS, SheetRole::FR};
  for (int i = 0; i < 3; ++i) {
    QComboBox* list = makeList(videoRoles[i]);
    addLabel(video, Text(formats::RoleInfo(videoRoles[i]).Label), list, i, 0);
    video->addWidget(list, i, 1, 1, 3);
  }
  auto* filterLabel = new QLabel(QStringLiteral("视频滤镜："), videoGroup);
  filterLabel->setObjectName(QStringLiteral("filterLabel"));
  filterLabel->setAccessibleName(QStringLiteral("视频滤镜"));
  video->addWidget(filterLabel, 3, 0);
  auto* filterRow = new QHBoxLayout;
  video->addLayout(filterRow, 3, 1, 1, 3);
  for (size_t i = 0; i < filters_.size(); ++i) {
    auto* box = new QCheckBox(Text(formats::kFilterBoxLabels[i]), videoGroup);
    box->setObjectName(QStringLiteral("filterBox%1").arg(i + 1));
    box->setAccessibleName(box->text());
    filters_[i] = box;
    connect(box, &QCheckBox::toggled, this, [this, i](bool ticked) {
      // A truthy SheetError means the model refused the change, and dereferencing it gives the
      // message text; the blocker keeps the rollback from calling SetFilter again.
      if (const formats::SheetError error = model_.SetFilter(i, ticked)) {
        QSignalBlocker block(filters_[i]);
        filters_[i]->setChecked(model_.Filter(i));
        Hint(*error);
      }
    });
    filterRow->addWidget(box);
  }
  filterRow->addStretch(1);
  video->setColumnStretch(1, 1);
  layout->addWidget(videoGroup);

  auto* middle = new QGridLayout;
  QComboBox* ae = makeList(SheetRole::AE);
  addLabel(middle, Text(formats::RoleInfo(SheetRole::AE).Label), ae, 0, 0);
  middle->addWidget(ae, 0, 1);
  middle->setColumnStretch(1, 1);
  layout->addLayout(middle);

  auto* audioGroup = new QGroupBox(QStringLiteral("音频编码详细设置"), this);
  audioGroup->setObjectName(QStringLiteral("audioGroup"));
  audioGroup->setAccessibleName(audioGroup->title());
  auto* audio = new QGridLayout(audioGroup);
  const SheetRole audioRoles[] = {SheetRole::AB, SheetRole::SR, SheetRole::CH};
  for (int i = 0; i < 3; ++i) {
    QComboBox* list = makeList(audioRoles[i]);
    addLabel(audio, Text(formats::RoleInfo(audioRoles[i]).Label), list, i, 0);
    audio->addWidget(list, i, 1);
  }
  audio->setColumnStretch(1, 1);
  layout->addWidget(audioGroup);

  auto* bottom = new QGridLayout;
  QComboBox* as = makeList(SheetRole::AS);
  addLabel(bottom, Text(formats::RoleInfo(SheetRole::AS).Label), as, 0, 0);
  bottom->addWidget(as, 0, 1);
  aspectNote_ = new QLabel(this);
  aspectNote_->setObjectName(QStringLiteral("aspectNote"));
  aspectNote_->setVisible(false);
  bottom->addWidget(aspectNote_, 1, 1);
  QComboBox* vol = makeList(SheetRole::VOL);
  addLabel(bottom, Text(formats::RoleInfo(SheetRole::VOL).Label), vol, 0, 2);
  bottom->addWidget(vol, 0, 3);
  bottom->setColumnStretch(1, 1);
  bottom->setColumnStretch(3, 1);
  layout->addLayout(bottom);

  auto* cutGroup = new QGroupBox(QStringLiteral("分割截取视频"), this);
  cutGroup->setObjectName(QStringLiteral("cutGroup"));
  cutGroup->setAccessibleName(cutGroup->title());
  auto* cut = new QGridLayout(cutGroup);
  const QString cutRows[] = {QStringLiteral("转换起始时间："), QStringLiteral("转换停止时间：")};
  for (size_t i = 0; i < cutBoxes_.size(); ++i) {
    // Three boxes per row: box 4 sits in row 1, column 1, so it goes to grid column 3 and its unit
    // to column 4. Column 6 stretches, and the check and preview button take column 7.
    const int row = static_cast<int>(i / 3);
    const int column = static_cast<int>(i % 3);
    auto* box = new CutBoxEdit([this] { Hint(formats::kDigitsOnlyMessage); }, cutGroup);
    box->setObjectName(QString::fromLatin1(kCutBoxes[i].Name));
    box->setAccessibleName(WithoutColon(cutRows[row]) + Text(kCutBoxes[i].Unit));
    // Boxes start disabled; ShowCut enables them whenever the model's cut is on.
    box->setEnabled(false);
    cutBoxes_[i] = box;
    // textChanged also fires on setText, which is why ShowCut writes the boxes with their signals
    // blocked.
    connect(box, &QLineEdit::textChanged, this, [this, i](const QString& text) {
      if (const formats::SheetError error =
              model_.SetCutBox(static_cast<formats::CutBox>(i), text.toStdString()))
        Hint(*error);
    });
    if (column == 0) {
      auto* label = new QLabel(cutRows[row], cutGroup);
      label->setObjectName(QString::fromLatin1(row == 0 ? "startTimeLabel" : "stopTimeLabel"));
      label->setAccessibleName(WithoutColon(cutRows[row]));
      label->setBuddy(box);
      cut->addWidget(label, row, 0);
    }
    cut->addWidget(box, row, 1 + column * 2);
    auto* unit = new QLabel(Text(kCutBoxes[i].Unit), cutGroup);
    unit->setObjectName(box->objectName() + QStringLiteral("Unit"));
    unit->setAccessibleName(unit->text());
    cut->addWidget(unit, row, 2 + column * 2);
  }
  cutCheck_ = new QCheckBox(QStringLiteral("允许截取视频"), cutGroup);
  cutCheck_->setObjectName(QStringLiteral("cutCheck"));
  cutCheck_->setAccessibleName(cutCheck_->text());
  // Runs after both a success and a rollback, so the boxes' text and enabled state always follow
  // the model.
  connect(cutCheck_, &QCheckBox::toggled, this, [this](bool ticked) {
    if (const formats::SheetError error = model_.SetCutEnabled(ticked)) {
      QSignalBlocker block(cutCheck_);
      cutCheck_->setChecked(model_.CutEnabled());
      Hint(*error);
    }
    ShowCut();
  });
  cut->addWidget(cutCheck_, 0, 7);
  preview_ = new QPushButton(QStringLiteral("预览视频"), cutGroup);
  preview_->setObjectName(QStringLiteral("previewButton"));
  preview_->setAccessibleName(preview_->text());
  preview_->setAutoDefault(false);
  connect(preview_, &QPushButton::clicked, this, [this] { model_.Preview(); });
  cut->addWidget(preview_, 1, 7);
  cut->setColumnStretch(6, 1);
  layout->addWidget(cutGroup);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = new QPushButton(QStringLiteral("确定"), this);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->setAccessibleName(ok_->text());
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("取消"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setAccessibleName(cancel_->text());
  cancel_->setAutoDefault(false);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &TForm8::Confirm);
  connect(cancel_, &QPushButton::clicked, this, &TForm8::reject);

  // "预览视频" opens the source with the desktop's application for its type.
  model_.OnOpenDocument = [this](const std::string& fileName) {
    OpenExternalOrSay(QUrl::fromLocalFile(Text(fileName)), dialogs_, this);
  };
}

// The check is cleared with its signals blocked, so SetCutEnabled is not called; the model has
// already been reset by its own PrepareForAdd. The cut can only be switched on when one file is
// being added.
void TForm8::PrepareForAdd(bool singleFile) {
  model_.PrepareForAdd(singleFile);
  {
    QSignalBlocker block(cutCheck_);
    cutCheck_->setChecked(false);
  }
  cutCheck_->setEnabled(singleFile);
  ShowCut();
}

void TForm8::Fill(formats::PendingTask& task, const std::string& outputFolder,
                  std::optional<int64_t> sourceDuration, std::optional<double> sourceAspect) {
  // Kept for Confirm, so the task passed in must outlive this showing of the sheet.
  task_ = &task;
  model_.Fill(task, outputFolder, sourceDuration, sourceAspect);
  source_->setText(Text(model_.SourceText()));
  output_->setText(Text(task.OutputFile));
  // Blocked so that loading the ticks does not send them back through SetFilter.
  for (size_t i = 0; i < filters_.size(); ++i) {
    QSignalBlocker block(filters_[i]);
    filters_[i]->setChecked(model_.Filter(i));
  }
  ShowLists();
  ShowCut();
}

void TForm8::ShowLists() {
  for (const formats::SheetRoleInfo& info : formats::SheetRoles()) {
    QComboBox* list = lists_[static_cast<size_t>(info.Role)];
    QSignalBlocker block(list);
    const auto items = model_.Items(info.Role);
    // A list is rebuilt only when its texts differ from the model's items, for example after
    // another encoder changes the bit-rate choices; otherwise only the current index is set.
    bool same = list->count() == static_cast<int>(items.size());
    for (int i = 0; same && i < list->count(); ++i) same = list->itemText(i) == Text(items[i]);
    if (!same) {
      list->clear();
      for (const char* item : items) list->addItem(Text(item));
    }
    list->setCurrentIndex(model_.SelectedIndex(info.Role));
    // A list is disabled when the model says so or when it has no items.
    list->setEnabled(model_.Enabled(info.Role) && !items.empty());
  }
  const bool video = model_.Enabled(SheetRole::VE);
  // The filters are enabled only while the video encoder list is enabled.
  for (QCheckBox* box : filters_) box->setEnabled(video);
  const QString note = Text(model_.AspectNote());
  aspectNote_->setText(note);
  aspectNote_->setAccessibleName(note);
  // The note row is hidden whenever the model has no note to show.
  aspectNote_->setVisible(!note.isEmpty());
}

void TForm8::ShowCut() {
  const bool on = model_.CutEnabled();
  for (size_t i = 0; i < cutBoxes_.size(); ++i) {
    const QString text = Text(model_.CutBoxText(static_cast<formats::CutBox>(i)));
    // setText is skipped when the text already matches, because it would move the cursor of a box
    // that is being typed in.
    if (cutBoxes_[i]->text() != text) {
      QSignalBlocker block(cutBoxes_[i]);
      cutBoxes_[i]->setText(text);
    }
    cutBoxes_[i]->setEnabled(on);
  }
}

void TForm8::Pick(SheetRole role, int index) {
  const auto items = model_.Items(role);
  // activated can report an index outside the model's current items; such picks are ignored.
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
  // The model is given the item's text, not its index.
  if (const formats::SheetError error = model_.Choose(role, items[index])) Hint(*error);
  // Another video encoder may have replaced the bit-rate or frame-size list.
  ShowLists();
}

void TForm8::Confirm() {
  // Without a prior Fill there is no task to write into, so the dialog stays open.
  if (!task_) return;
  const formats::SheetError error = model_.Confirm(*task_);
  ShowCut();  // empty cut boxes now read "00"
  if (error) {
    Hint(*error);
    return;
  }
  accept();
}

// Every refusal and error message in the sheet goes through this one call, with the shared hint
// caption.
void TForm8::Hint(const std::string& text) {
  dialogs_.Inform(this, Text(formats::kHintCaption), Text(text));
}

void TForm8::showEvent(QShowEvent* event) {
  // The skin is applied again on every show, before Qt's own show handling.
  ApplyOwnersSkin(this);
  QDialog::showEvent(event);
}

}  // namespace app
