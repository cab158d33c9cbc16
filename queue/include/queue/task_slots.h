#pragma once
// The 501 task slots of the conversion list and the rules on them that need no window: which slot
// an add takes, which output names the list already holds, what a removal does to the slots after
// it, and the name a row converts to at a start. No Qt here; the list keeps the slots
// beside its rows.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "component/task_options.h"

namespace queue {

// A task slot: never used, holding a row's settings, or emptied by a removal.
enum class SlotState { Free, Full, Deleted };

// The settings of one row, written when the row is added and swapped by moves.
struct TaskSlot {
  TInputOptions Input;
  TOutputOptions Output;
  SlotState State = SlotState::Free;
  // The name before the add appended "(New_N)"; empty when it appended nothing.
  std::string UnnumberedName;
  // A file added with its folder: the folders its output keeps below the output folder
  // ("folder/a/b"); empty for other adds.
  std::string Subfolder;
};

inline constexpr int kTaskSlotCount = 501;
using TaskSlots = std::array<TaskSlot, kTaskSlotCount>;

// The first free slot, or -1 when the list is full.
int FreeSlot(const TaskSlots& slots);
int FreeSlotCount(const TaskSlots& slots);
// True when one of the first rows slots (other than exceptSlot) writes name.
bool NameTaken(const TaskSlots& slots, int rows, const std::string& name, int exceptSlot = -1);
// The source files of the first rows slots.
std::vector<std::string> SlotSources(const TaskSlots& slots, int rows);
// A removed row: its slot is emptied and the slots after it move up one place.
void RemoveSlot(TaskSlots& slots, int index);

// The output a row converts to at a start: the current folder (and the row's subfolders) with the
// stored file name; only a "(New_N)" the row's add appended is chosen afresh, and taken names
// (earlier rows' outputs, sources of the list) are numbered around. rename:
// "自动生成相应的新文件名", under which files on disk also count as taken (a finished output of the
// row itself included: a reconverted row gets a new name).
std::string RunOutputName(const TaskSlot& slot, const std::string& folder, bool rename,
                          const std::function<bool(const std::string&)>& taken);

}  // namespace queue
