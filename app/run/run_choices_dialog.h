#pragma once
// The "设置" dialog: the run choices — how many files convert at the same time ("1个文件" …
// "10个文件") and how much CPU the workers take. It shows the choices it is given; the main
// window hands what is confirmed with "确定" to the session.
#include <QDialog>

class QComboBox;
class QPushButton;

namespace app {

class TRunChoicesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TRunChoicesDialog(QWidget* parent = nullptr);

  // Selects the choices to show: files 1 … 10, CPU-use item 0 "闲置时进行" … 3 "正常转换".
  void ShowChoices(int simultaneousFiles, int cpuUse);
  // The selected choices.
  int SimultaneousFiles() const;
  int CpuUseIndex() const;
  QComboBox* SimultaneousBox() const { return simultaneousBox_; }
  QComboBox* CpuUseBox() const { return cpuUseBox_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QComboBox* simultaneousBox_ = nullptr;
  QComboBox* cpuUseBox_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace app
