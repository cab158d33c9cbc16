#include "queue/row_state.h"

namespace queue {
namespace {

struct StateName {
  RowState State;
  const char* Key;
};
constexpr StateName kStateNames[] = {
    {RowState::Ready, "ready"},       {RowState::Converting, "converting"},
    {RowState::Paused, "paused"},     {RowState::Stopped, "stopped"},
    {RowState::Finished, "finished"}, {RowState::Failed, "failed"},
};

}  // namespace

const char* StateKey(RowState state) {
  for (const StateName& name : kStateNames)
    if (name.State == state) return name.Key;
  return kStateNames[0].Key;
}

std::optional<RowState> StateFromKey(std::string_view key) {
  for (const StateName& name : kStateNames)
    if (key == name.Key) return name.State;
  return std::nullopt;
}

TaskOutcome OutcomeOf(const TTerminateInfo& info) {
  // An error wins over a finish: a task that ran to its end but whose output failed the check
  // has both.
  if (info.ErrorOccurred) return TaskOutcome::Failed;
  return info.Finished ? TaskOutcome::Finished : TaskOutcome::Stopped;
}

RowState StateAfter(TaskOutcome outcome) {
  switch (outcome) {
    case TaskOutcome::Finished:
      return RowState::Finished;
    case TaskOutcome::Failed:
      return RowState::Failed;
    case TaskOutcome::Stopped:
      break;
  }
  return RowState::Stopped;
}

}  // namespace queue
