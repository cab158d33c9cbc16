/*
 * Builds the run-choices dialog from two combo boxes and an OK and a Cancel button. The files box
 * lists one to ten in order, so a count maps to index count − 1. The CPU box's index is the choice
 * itself. A caller selects the current values with ShowChoices before showing the dialog and reads
 * them back with the getters after it is accepted. The owner's skin is applied each time the
 * dialog is shown.
 */
#include "app/run/run_choices_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/look/skins.h"

namespace app {

TRunChoicesDialog::TRunChoicesDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("runChoicesDialog"));
  setWindowTitle(QStringLiteral("设置"));
  setAccessibleName(windowTitle());

  simultaneousBox_ = new QComboBox(this);
  simultaneousBox_->setObjectName(QStringLiteral("simultaneousBox"));
  // Item i − 1 reads "i个文件", which is why ShowChoices subtracts one and SimultaneousFiles adds it
  // back: three files selects index 2, and index 2 reads back as 3.
  for (int i = 1; i <= 10; ++i) simultaneousBox_->addItem(QStringLiteral("%1个文件").arg(i));
  cpuUseBox_ = new QComboBox(this);
  cpuUseBox_->setObjectName(QStringLiteral("cpuUseBox"));
  cpuUseBox_->addItems({QStringLiteral("闲置时进行"), QStringLiteral("CPU占用最低"),
                        QStringLiteral("CPU占用一般"), QStringLiteral("正常转换")});

  auto* simultaneousLabel = new QLabel(QStringLiteral("同时转换的文件数："), this);
  // The buddy lets the label's keyboard mnemonic move focus to its box, and the accessible name
  // repeats the label's text so a screen reader announces the box by it.
  simultaneousLabel->setBuddy(simultaneousBox_);
  simultaneousBox_->setAccessibleName(simultaneousLabel->text());
  auto* cpuLabel = new QLabel(QStringLiteral("CPU占用："), this);
  cpuLabel->setBuddy(cpuUseBox_);
  cpuUseBox_->setAccessibleName(cpuLabel->text());

  okButton_ = new QPushButton(QStringLiteral("确定"), this);
  okButton_->setObjectName(QStringLiteral("runChoicesOkButton"));
  okButton_->setAccessibleName(okButton_->text());
  okButton_->setDefault(true);
  cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
  cancelButton_->setObjectName(QStringLiteral("runChoicesCancelButton"));
  cancelButton_->setAccessibleName(cancelButton_->text());
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(simultaneousLabel, simultaneousBox_);
  form->addRow(cpuLabel, cpuUseBox_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okButton_);
  buttons->addWidget(cancelButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  // Starting selection until a caller chooses: one file at a time, and CPU item 3, "正常转换".
  ShowChoices(1, 3);
}

void TRunChoicesDialog::ShowChoices(int simultaneousFiles, int cpuUse) {
  simultaneousBox_->setCurrentIndex(simultaneousFiles - 1);
  cpuUseBox_->setCurrentIndex(cpuUse);
}

int TRunChoicesDialog::SimultaneousFiles() const { return simultaneousBox_->currentIndex() + 1; }

int TRunChoicesDialog::CpuUseIndex() const { return cpuUseBox_->currentIndex(); }

void TRunChoicesDialog::showEvent(QShowEvent* event) {
  // The skin is applied at every show rather than once at construction, so the dialog takes the
  // look in effect when it opens.
  ApplyOwnersSkin(this);
  QDialog::showEvent(event);
}

}  // namespace app
