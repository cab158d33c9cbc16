#pragma once
// The startup password prompt shown before the user can work when a lock is set.
#include <QDialog>

namespace ui {
class DialogService;
}

namespace app {

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm5(ui::DialogService& dialogs, QWidget* parent = nullptr);

 private:
  ui::DialogService& dialogs_;
};

}  // namespace app
