#pragma once
// The media information window of one source file.
#include <QDialog>

namespace ui {
class DialogService;
}

namespace app {

class TForm9 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm9(ui::DialogService& dialogs, QWidget* parent = nullptr);

 private:
  ui::DialogService& dialogs_;
};

}  // namespace app
