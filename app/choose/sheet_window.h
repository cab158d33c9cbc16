#pragma once
// The option sheet of the chosen format, a view over formats::OptionSheet: the window holds the
// controls, the model holds the lists, the choices and the confirmation.
#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/sheet_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class DialogService;
}

namespace app {

class TForm8 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm8(ui::DialogService& dialogs, QWidget* parent = nullptr);

  // Before every add: unticks "允许截取视频", which can be ticked only for a single file.
  void PrepareForAdd(bool singleFile);
  // Rebuilds the sheet for task.FormatType (lists, defaults, proposed output name, cut fields;
  // the aspect item nearest sourceAspect, see OptionSheet::Fill).
  // The sheet writes into task until Release; confirming resolves every label into it.
  void Fill(formats::PendingTask& task, const std::string& outputFolder,
            std::optional<int64_t> sourceDuration,
            std::optional<double> sourceAspect = std::nullopt);
  void Release() { task_ = nullptr; }

  const formats::OptionSheet& Model() const { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Pick(formats::SheetRole role, int index);
  void ShowLists();
  void ShowCut();
  void Confirm();
  void Hint(const std::string& text);

  ui::DialogService& dialogs_;
  formats::OptionSheet model_;
  formats::PendingTask* task_ = nullptr;
  QLineEdit* source_ = nullptr;
  QLineEdit* output_ = nullptr;
  std::array<QComboBox*, formats::kSheetRoleCount> lists_{};
  std::array<QCheckBox*, 3> filters_{};
  std::array<QLineEdit*, formats::kCutBoxCount> cutBoxes_{};
  QLabel* aspectNote_ = nullptr;  // what the source gets when no aspect item fits its shape
  QCheckBox* cutCheck_ = nullptr;
  QPushButton* preview_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace app
