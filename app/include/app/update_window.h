#pragma once
// The update check: fetches the update description and offers the download link.
#include <QDialog>

namespace ui {
class DialogService;
}

namespace app {

class TForm6 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm6(ui::DialogService& dialogs, QWidget* parent = nullptr);

 private:
  ui::DialogService& dialogs_;
};

}  // namespace app
