#pragma once
// The "日志" window: a line per converted file (source, output, result, reason) above the
// program's log lines (library messages, load and preview failures, the framed messages of the
// list). Both are kept for the whole run and cleared only by its "清空" button; lines beginning
// with "***" are errors and shown marked. "保存..." writes both to a text file.
#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace ui {
class DialogService;
}

namespace app {

class TLogWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TLogWindow(ui::DialogService& dialogs, QWidget* parent = nullptr);

  void Append(const QString& line);
  // One file's line: result is the row's state caption ("完成", "失败", "停止").
  void AddResult(const QString& source, const QString& output, const QString& result,
                 const QString& reason);
  void Clear();
  // Writes the file lines and the log lines as UTF-8 text; false with the reason.
  bool SaveTo(const QString& file, QString* error) const;
  // "保存...": asks for a file and writes it, saying so when it cannot.
  void Save();
  QStringList Lines() const { return lines_; }
  QPlainTextEdit* Text() const { return text_; }
  QPushButton* ClearButton() const { return clearButton_; }
  QPushButton* SaveButton() const { return saveButton_; }
  QTreeWidget* Results() const { return results_; }
  QPushButton* CloseButton() const { return closeButton_; }

  // At most this many lines are kept; the oldest go first.
  static constexpr int MaxLines = 20000;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ui::DialogService& dialogs_;
  QTreeWidget* results_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QStringList lines_;
};

}  // namespace app
