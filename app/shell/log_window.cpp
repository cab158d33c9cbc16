/*
 * A dialog with a table of conversion results above a plain-text log, and buttons to save, clear
 * and close. Append adds each log line both to the on-screen text and to a copy in lines_, and
 * both are capped at MaxLines. AddResult adds table rows. SaveTo writes the table and then the
 * kept lines to a file; Save asks for that file through the dialog service and reports failures
 * there. The owner's skin is applied each time the window is shown.
 */
#include "app/shell/log_window.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/look/skins.h"
#include "ui/dialog_service.h"

namespace app {

TLogWindow::TLogWindow(ui::DialogService& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("logWindow"));
  setWindowTitle(QStringLiteral("日志"));
  setAccessibleName(windowTitle());
  resize(640, 420);

  results_ = new QTreeWidget(this);
  results_->setObjectName(QStringLiteral("logResults"));
  results_->setAccessibleName(QStringLiteral("转换结果"));
  results_->setRootIsDecorated(false);
  results_->setHeaderLabels({QStringLiteral("源文件"), QStringLiteral("输出文件"),
                             QStringLiteral("结果"), QStringLiteral("原因")});
  // The last column, the reason, takes the spare width.
  results_->header()->setStretchLastSection(true);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("logText"));
  text_->setAccessibleName(QStringLiteral("日志"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // This caps the on-screen lines at the same count lines_ keeps, so the text widget and what
  // SaveTo writes hold the same lines.
  text_->setMaximumBlockCount(MaxLines);

  clearButton_ = new QPushButton(QStringLiteral("清空"), this);
  clearButton_->setObjectName(QStringLiteral("logClearButton"));
  clearButton_->setAccessibleName(clearButton_->text());
  saveButton_ = new QPushButton(QStringLiteral("保存..."), this);
  saveButton_->setObjectName(QStringLiteral("logSaveButton"));
  saveButton_->setAccessibleName(QStringLiteral("保存"));
  connect(saveButton_, &QPushButton::clicked, this, &TLogWindow::Save);
  closeButton_ = new QPushButton(QStringLiteral("关闭"), this);
  closeButton_->setObjectName(QStringLiteral("logCloseButton"));
  closeButton_->setAccessibleName(closeButton_->text());
  connect(clearButton_, &QPushButton::clicked, this, &TLogWindow::Clear);
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(saveButton_);
  buttons->addWidget(clearButton_);
  buttons->addWidget(closeButton_);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(results_);
  split->addWidget(text_);
  split->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split);
  layout->addLayout(buttons);
}

void TLogWindow::Append(const QString& line) {
  lines_ << line;
  // The oldest lines are dropped first: with MaxLines lines stored, one more removes the first.
  if (lines_.size() > MaxLines) lines_.remove(0, lines_.size() - MaxLines);
  QScrollBar* bar = text_->verticalScrollBar();
  // This is measured before the insert, so the view follows new lines only when the user was
  // already at the bottom.
  const bool atEnd = bar->value() == bar->maximum();
  QTextCharFormat format;
  // Lines that begin with "***" are shown in bold red.
  if (line.startsWith(QStringLiteral("***"))) {
    format.setForeground(QColor(200, 0, 0));
    format.setFontWeight(QFont::Bold);
  }
  QTextCursor cursor(text_->document());
  cursor.movePosition(QTextCursor::End);
  // The first line goes into the document's initial empty block, and each later line starts a new
  // block. This holds even after an empty first line that left the document empty.
  if (!text_->document()->isEmpty() || lines_.size() > 1) cursor.insertBlock();
  // Setting the block format keeps a red line's format from carrying into the next plain line.
  cursor.setBlockCharFormat(format);
  cursor.insertText(line, format);
  if (atEnd) bar->setValue(bar->maximum());
}

void TLogWindow::AddResult(const QString& source, const QString& output, const QString& result,
                           const QString& reason) {
  auto* item = new QTreeWidgetItem(results_, {QDir::toNativeSeparators(source),
                                              QDir::toNativeSeparators(output), result, reason});
  // Columns 0 and 1 hold paths that may be cut off, so each gets its full text as a tooltip.
  for (int c = 0; c < 2; ++c) item->setToolTip(c, item->text(c));
  item->setToolTip(3, reason);
  // A non-empty reason marks the result column red.
  if (!reason.isEmpty()) item->setForeground(2, QColor(200, 0, 0));
  results_->scrollToItem(item);
}

void TLogWindow::Clear() {
  lines_.clear();
  text_->clear();
  results_->clear();
}

// error must point to a string; on failure it receives QFile's message. The output is one row per
// result as "source -> output  result: reason", then a blank line, then the kept log lines, all in
// UTF-8.
bool TLogWindow::SaveTo(const QString& file, QString* error) const {
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    *error = out.errorString();
    return false;
  }
  QString text;
  for (int i = 0; i < results_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = results_->topLevelItem(i);
    text += item->text(0) + QStringLiteral(" -> ") + item->text(1) + QStringLiteral("  ") +
            item->text(2);
    if (!item->text(3).isEmpty()) text += QStringLiteral(": ") + item->text(3);
    text += QLatin1Char('\n');
  }
  // The blank line separating the two parts is written only when there are results.
  if (!text.isEmpty()) text += QLatin1Char('\n');
  // The lines come from lines_, not the text widget, so the red and bold formatting is not saved.
  for (const QString& line : lines_) text += line + QLatin1Char('\n');
  if (out.write(text.toUtf8()) < 0 || !out.flush()) {
    *error = out.errorString();
    return false;
  }
  return true;
}

void TLogWindow::Save() {
  const QString file = dialogs_.ChooseSaveFile(this, QStringLiteral("保存日志"),
                                               QDir::home().filePath(QStringLiteral("日志.txt")));
  // An empty file name ends the save without any message.
  if (file.isEmpty()) return;
  QString error;
  if (!SaveTo(file, &error))
    dialogs_.Inform(this, QStringLiteral("提示"),
                    QStringLiteral("无法保存日志：") + file + QStringLiteral("\n") + error,
                    ui::MessageIcon::Warning);
}

void TLogWindow::showEvent(QShowEvent* event) {
  // The skin is applied on every show, so a skin changed while the window was hidden takes effect.
  ApplyOwnersSkin(this);
  QDialog::showEvent(event);
}

}  // namespace app
