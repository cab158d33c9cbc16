#pragma once
// The file that keeps the conversion list between runs of the program: every row's texts and
// its slot's two task records, as versioned JSON. Reading never trusts the file: a damaged file,
// or one of another version, is refused with the reason.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "app/list/task_list_controller.h"
#include "ui/task_list_model.h"

namespace app {

inline constexpr int kListFileVersion = 1;

struct StoredRow {
  ui::TaskListModel::Row Row;
  queue::TaskSlot Slot;
};

QByteArray EncodeList(const std::vector<StoredRow>& rows);
// nullopt with the reason in error when the text is not a list of this version.
std::optional<std::vector<StoredRow>> DecodeList(const QByteArray& text, QString* error);

}  // namespace app
