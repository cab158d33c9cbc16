#pragma once
// The "日志" window: the program's log lines (library messages, load and preview failures, the
// framed messages of the list). Lines are kept for the whole run and cleared only by its "清空"
// button; lines beginning with "***" are errors and shown marked.
#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace app {

class TLogWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TLogWindow(QWidget* parent = nullptr);

  void Append(const QString& line);
  void Clear();
  QStringList Lines() const { return lines_; }
  QPlainTextEdit* Text() const { return text_; }
  QPushButton* ClearButton() const { return clearButton_; }
  QPushButton* CloseButton() const { return closeButton_; }

  // At most this many lines are kept; the oldest go first.
  static constexpr int MaxLines = 20000;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPlainTextEdit* text_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QStringList lines_;
};

}  // namespace app
