#pragma once
// The main window "青梭VODerave": tool bar, preview group, conversion list, output folder and
// run choices, status bar. Owns the conversion component and the log router for the whole run.
#include <QMainWindow>
#include <cstdint>

namespace ui {
class DialogService;
}

namespace app {

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(ui::DialogService& dialogs, QWidget* parent = nullptr);

  // Shared state of the main window (main thread only).
  QString OutputFolder;
  QString PausedFlag = QStringLiteral("NO");
  QString StopRequested;
  QString SelectedSource;
  bool RemovingRow = false;
  int64_t PreviewDuration = 0;

 private:
  ui::DialogService& dialogs_;
};

}  // namespace app
