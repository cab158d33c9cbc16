#pragma once
// The about window: program name, version and the help links.
#include <QDialog>

namespace ui {
class DialogService;
}

namespace app {

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(ui::DialogService& dialogs, QWidget* parent = nullptr);

 private:
  ui::DialogService& dialogs_;
};

}  // namespace app
