/*
 * Shows the password prompt at start when the lock file exists, and decides whether the program
 * may go on. RunStartupCheck reads the lock once and keeps the outcome in checked_ and unlocked_;
 * when locked, it shows this dialog modally. OnConfirm reads the file again at each confirm, sets
 * unlocked_ only for a matching password, and closes the dialog either way. A refusal ends the
 * program through quit_ when that is set, otherwise by disabling and closing the main window from
 * the event loop.
 */
#include "app/lock/lock_window.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/look/skins.h"
#include "ui/dialog_service.h"

namespace app {

TForm5::TForm5(ui::DialogService& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("lockWindow"));
  setWindowTitle(QStringLiteral("密码窗口"));
  setAccessibleName(windowTitle());

  auto* prompt = new QLabel(QStringLiteral("请输入您设置的密码："), this);
  prompt->setObjectName(QStringLiteral("passwordPrompt"));
  prompt->setAccessibleName(prompt->text());

  passwordBox_ = new QLineEdit(this);
  passwordBox_->setObjectName(QStringLiteral("passwordBox"));
  passwordBox_->setAccessibleName(prompt->text());
  passwordBox_->setEchoMode(QLineEdit::Password);
  passwordBox_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // '*'
  prompt->setBuddy(passwordBox_);

  confirmButton_ = new QPushButton(QStringLiteral("确定"), this);
  confirmButton_->setObjectName(QStringLiteral("confirmButton"));
  confirmButton_->setAccessibleName(confirmButton_->text());
  // Enter in the password box confirms.
  confirmButton_->setDefault(true);
  exitButton_ = new QPushButton(QStringLiteral("退出"), this);
  exitButton_->setObjectName(QStringLiteral("exitButton"));
  exitButton_->setAccessibleName(exitButton_->text());

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(confirmButton_);
  buttons->addWidget(exitButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addWidget(passwordBox_);
  layout->addLayout(buttons);
  setMinimumWidth(300);

  connect(confirmButton_, &QPushButton::clicked, this, &TForm5::OnConfirm);
  connect(exitButton_, &QPushButton::clicked, this, &QDialog::reject);
}

bool TForm5::RunStartupCheck() {
  // A second call returns the first answer without reading the file or asking again.
  if (checked_) return unlocked_;
  checked_ = true;
  unlocked_ = !ReadLockState(lockFile_).Locked;
  if (unlocked_) return true;
  // Whatever closed the prompt, only a right "确定" (which sets unlocked_) lets the program on.
  const int result = dialogs_.ShowModal(this);
  if (result == QDialog::Accepted && unlocked_) return true;
  unlocked_ = false;
  EndProgram();
  return false;
}

void TForm5::showEvent(QShowEvent* event) {
  // Cleared at each show, so no earlier text remains.
  passwordBox_->clear();
  ApplyOwnersSkin(this);
  passwordBox_->setFocus();
  QDialog::showEvent(event);
}

void TForm5::OnConfirm() {
  // The file is read again rather than reusing the state from RunStartupCheck, so the lock as it
  // is now decides.
  if (PasswordOpensLock(ReadLockState(lockFile_), passwordBox_->text())) {
    unlocked_ = true;
    accept();
    return;
  }
  dialogs_.Inform(this, QStringLiteral("错误"),
                  QStringLiteral("输入的密码错误,请和本机管理人员联系！"), ui::MessageIcon::Error);
  // A wrong password closes the prompt at once with no second try, and RunStartupCheck then ends
  // the program.
  reject();
}

void TForm5::EndProgram() {
  if (quit_) {
    quit_();
    return;
  }
  // The main window may be in the middle of being shown: it is disabled now and closed from the
  // event loop, which then ends.
  QPointer<QWidget> main = parentWidget();
  if (main) main->setEnabled(false);
  QTimer::singleShot(0, qApp, [main] {
    if (main) main->close();
    QCoreApplication::exit(0);
  });
}

bool CheckStartupLock(QWidget* mainWindow) {
  // Only a direct child prompt is used, with its own lock file and quit hook.
  if (auto* lock = mainWindow->findChild<TForm5*>(QString(), Qt::FindDirectChildrenOnly))
    return lock->RunStartupCheck();
  // Without its prompt the program cannot ask: a lock then ends it.
  if (!ReadLockState(QString::fromLatin1(kLockFile)).Locked) return true;
  // Disabled so that nothing can be used before the queued exit runs.
  mainWindow->setEnabled(false);
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  return false;
}

}  // namespace app
