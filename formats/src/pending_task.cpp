/*
 * Resets a pending task to a default-constructed one, keeping only its format code, source file
 * and cut mode.
 */
#include "formats/pending_task.h"

#include <utility>

namespace formats {

void ResetPendingTask(PendingTask& task) {
  PendingTask fresh;
  fresh.FormatType = task.FormatType;
  fresh.SourceFile = std::move(task.SourceFile);
  fresh.CutMode = std::move(task.CutMode);
  task = std::move(fresh);
}

}  // namespace formats
