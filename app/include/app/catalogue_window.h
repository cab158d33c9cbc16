#pragma once
// The format catalogue: four pages of output formats; the choice becomes FormatType.
#include <QDialog>

namespace ui {
class DialogService;
}

namespace app {

class TForm7 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm7(ui::DialogService& dialogs, QWidget* parent = nullptr);

 private:
  ui::DialogService& dialogs_;
};

}  // namespace app
