#pragma once
// The about window "关于": the product line and three links (web site, support mail, desktop
// resources site) opened with the desktop's default program.
#include <QDialog>

class QLabel;
class QPushButton;

namespace ui {
class DialogService;
}

namespace app {

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(ui::DialogService& dialogs, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* AddLink(const QString& objectName, const QString& caption, const QString& target);
  void RefreshLinks();

  ui::DialogService& dialogs_;
};

}  // namespace app
