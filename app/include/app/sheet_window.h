#pragma once
// The option sheet of the chosen format, a view over formats::OptionSheet.
#include <QDialog>

namespace ui {
class DialogService;
}

namespace app {

class TForm8 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm8(ui::DialogService& dialogs, QWidget* parent = nullptr);

 private:
  ui::DialogService& dialogs_;
};

}  // namespace app
