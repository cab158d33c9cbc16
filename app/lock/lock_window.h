#pragma once
// The startup password prompt "密码窗口", asked for once when the main window is first shown and
// the computer's lock file is present. Only the stored password opens the program; a wrong one,
// "退出" or any other way of closing the prompt ends it.
#include <QDialog>
#include <functional>

#include "app/lock/lock_store.h"

class QLineEdit;
class QPushButton;

namespace ui {
class DialogService;
}

namespace app {

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm5(ui::DialogService& dialogs, QWidget* parent = nullptr);

  // The startup check: true at once when there is no lock; otherwise asks for the password and
  // is true only after the right one. When false the program is ending (the quit function has
  // run). Runs once; later calls give the first answer without asking again.
  bool RunStartupCheck();

  // What ends the program (default: disable and close the main window, leave the event loop).
  void SetQuitFunction(std::function<void()> quit) { quit_ = std::move(quit); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnConfirm();
  void EndProgram();

  friend void SetLockFileForTesting(TForm5& window, const QString& file);

  ui::DialogService& dialogs_;
  QLineEdit* passwordBox_;
  QPushButton* confirmButton_;
  QPushButton* exitButton_;
  QString lockFile_ = QString::fromLatin1(kLockFile);
  std::function<void()> quit_;
  bool checked_ = false;
  bool unlocked_ = false;
};

// Runs the startup check of the main window's lock prompt (its child TForm5). The main window
// calls it from its first showEvent, before anything else of the start appears; false means
// the program is ending and nothing more should be started.
bool CheckStartupLock(QWidget* mainWindow);

#ifdef VOD_TESTING
// Test builds only: the prompt examines another file in place of /etc/voderave/lock.ini.
inline void SetLockFileForTesting(TForm5& window, const QString& file) { window.lockFile_ = file; }
#endif

}  // namespace app
