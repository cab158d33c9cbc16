#pragma once
// The "设置" dialog: the run choices the list reads when it starts — how many files convert at
// the same time ("1个文件" … "10个文件") and how much CPU the workers take. The values live in
// the dialog's lists for the whole run; "确定" keeps a change, "取消" or closing restores them.
#include <QDialog>

class QComboBox;
class QPushButton;

namespace app {

class TRunChoicesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TRunChoicesDialog(QWidget* parent = nullptr);

  // Defaults: one file at a time, "正常转换".
  void InitDefaults();
  // Keeps the current values as the ones "取消" returns to (called before each showing).
  void Remember();
  int SimultaneousFiles() const;  // 1 … 10
  int CpuUseIndex() const;        // 0 "闲置时进行" … 3 "正常转换"
  QComboBox* SimultaneousBox() const { return simultaneousBox_; }
  QComboBox* CpuUseBox() const { return cpuUseBox_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  QComboBox* simultaneousBox_ = nullptr;
  QComboBox* cpuUseBox_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  int keptSimultaneous_ = 0;
  int keptCpuUse_ = 3;
};

}  // namespace app
