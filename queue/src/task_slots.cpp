/*
 * Applies the list's rules to the fixed array of task slots. An add takes the lowest Free slot. A
 * removal empties a slot, marks it Deleted and rotates it to the end, so the later rows move up
 * one place and a row's index stays its slot index. Name and source lookups see only the first
 * rows slots. RunOutputName builds a row's output path from the folder current at the start.
 */
#include "queue/task_slots.h"

#include <algorithm>

#include "formats/output_naming.h"
#include "platform/files.h"

namespace queue {

int FreeSlot(const TaskSlots& slots) {
  for (int i = 0; i < kTaskSlotCount; ++i)
    if (slots[static_cast<size_t>(i)].State == SlotState::Free) return i;
  return -1;
}

int FreeSlotCount(const TaskSlots& slots) {
  return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const TaskSlot& slot) {
    return slot.State == SlotState::Free;
  }));
}

bool NameTaken(const TaskSlots& slots, int rows, const std::string& name, int exceptSlot) {
  // The comparison is an exact string match, and rows beyond the slot count are ignored.
  for (int i = 0; i < rows && i < kTaskSlotCount; ++i)
    if (i != exceptSlot && slots[static_cast<size_t>(i)].Output.FileName == name) return true;
  return false;
}

std::vector<std::string> SlotSources(const TaskSlots& slots, int rows) {
  std::vector<std::string> sources;
  for (int i = 0; i < rows && i < kTaskSlotCount; ++i)
    sources.push_back(slots[static_cast<size_t>(i)].Input.FileName);
  return sources;
}

void RemoveSlot(TaskSlots& slots, int index) {
  if (index < 0 || index >= kTaskSlotCount) return;
  slots[static_cast<size_t>(index)] = TaskSlot{};
  slots[static_cast<size_t>(index)].State = SlotState::Deleted;
  // For example, removing index 1 of three full slots moves slot 2 to index 1, moves every Free
  // slot up one place, and leaves the Deleted slot at index 500.
  std::rotate(slots.begin() + index, slots.begin() + index + 1, slots.end());
}

std::string RunOutputName(const TaskSlot& slot, const std::string& folder, bool rename,
                          const std::function<bool(const std::string&)>& taken) {
  const std::string rowFolder = slot.Subfolder.empty()
                                    ? folder
                                    : platform::IncludeTrailingBackslashW(folder) + slot.Subfolder;
  const auto autoRename = formats::ExistingFileChoice::AutoRename;
  // With "自动生成相应的新文件名" a file on disk is never replaced, also the row's own earlier
  // output ("重新转换此文件"); with "直接覆盖该文件" it is replaced once the new one passed.
  const auto takenOrOnDisk = [&](const std::string& n) {
    return taken(n) || (rename && platform::WideNameTaken(n));
  };
  // The name from before "(New_N)" was appended is used, so only that number is chosen afresh.
  // Only its file part is kept and joined to the row's folder.
  const std::string& name =
      slot.UnnumberedName.empty() ? slot.Output.FileName : slot.UnnumberedName;
  return formats::UniqueOutputName(
      platform::IncludeTrailingBackslashW(rowFolder) + platform::ExtractFileNameW(name), autoRename,
      takenOrOnDisk);
}

}  // namespace queue
