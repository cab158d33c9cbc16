#pragma once
// Where a row of the conversion list stands, and how a task ended. Code branches on these enums;
// a kept list stores the state's key, and the windows show a caption of their own for it, so
// a change of caption never changes behaviour or stored lists.
#include <optional>
#include <string>
#include <string_view>

#include "component/zivavuzov.h"

namespace queue {

enum class RowState { Ready, Converting, Paused, Stopped, Finished, Failed };

// "ready", "converting", "paused", "stopped", "finished", "failed".
const char* StateKey(RowState state);
// The state a stored key names, or nullopt.
std::optional<RowState> StateFromKey(std::string_view key);

// How a task ended: its output passed the check, it failed (with the reason), or it was stopped
// before its end.
enum class TaskOutcome { Finished, Failed, Stopped };

// The one reading of a task's end report (TaskIndex >= 0).
TaskOutcome OutcomeOf(const TTerminateInfo& info);
// The state a row takes when its task ended so.
RowState StateAfter(TaskOutcome outcome);

}  // namespace queue
