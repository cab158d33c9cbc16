#pragma once
// The format catalogue: four pages of output formats; the choice becomes FormatType. The window
// lives for the whole run and keeps its page and selection from one add to the next.
#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QListWidget;
class QPushButton;
class QTabWidget;

namespace formats {
struct PendingTask;
}
namespace ui {
class DialogService;
}

namespace app {

class TForm8;

class TForm7 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm7(ui::DialogService& dialogs, QWidget* parent = nullptr);

  // Page base plus the selected entry's index; nothing selected gives base − 1 (no format).
  int FormatType() const { return formatType_; }
  // "1" while choosing or after going on, "2" after "取消" (or Esc, or the close box).
  const QString& CatalogueResult() const { return catalogueResult_; }
  ui::DialogService& Dialogs() { return dialogs_; }

  // While bound, every selection change writes FormatType into task.
  void Bind(formats::PendingTask* task);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  // "取消", Esc and the close box: nothing is added.
  void reject() override;

 private:
  void SelectionChanged(int page);
  void PageChanged(int page);
  void Next();
  void ChooseFormatMessage();

  ui::DialogService& dialogs_;
  QTabWidget* pages_ = nullptr;
  std::array<QListWidget*, 4> lists_{};
  QPushButton* next_ = nullptr;
  QPushButton* cancel_ = nullptr;
  int formatType_ = 0;
  QString catalogueResult_ = QStringLiteral("1");
  formats::PendingTask* task_ = nullptr;
  bool afterDoubleClick_ = false;
};

// The catalogue → sheet chain of one add operation. Shows the catalogue modally (through the
// dialog service); "下一步" shows the option sheet of task.FormatType, filled for task.SourceFile
// with the output folder (no trailing separator) and the source's duration in microseconds
// (nullopt when unknown: the cut then checks only the order of its times). Cancelling the sheet
// returns to the catalogue. singleFile: the cut can be used only when one file is being added.
// sourceAspect: the source's display aspect when it was probed (formats::DisplayAspectOf), so
// the sheet preselects the aspect item that fits it; each file's records decide the aspect again
// from that file (pass its aspect to formats::BuildOutputOptions).
// Returns true when the sheet was confirmed: task then holds the resolved settings. False for
// "取消", Esc or the close box of the catalogue: the add goes no further.
// task.SourceFile must be set before the call (for several files, the first of them).
bool ChooseFormatAndSheet(TForm7& catalogue, TForm8& sheet, formats::PendingTask& task,
                          const std::string& outputFolder, std::optional<int64_t> sourceDuration,
                          bool singleFile, std::optional<double> sourceAspect = std::nullopt);

}  // namespace app
