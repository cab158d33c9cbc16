#pragma once
// The add flow's translation of the pending settings into the two task records the conversion
// component takes (AddTask with the input record, SetOutputFile with the output record).
#include <string>
#include <string_view>

#include "component/task_options.h"
#include "formats/pending_task.h"

namespace formats {

// How the file is being added: alone (the cut applies) or as one of several (no cut).
enum class AddKind { SingleFile, SeveralFiles };

// The encoder the installed libraries offer for an encoder name of the sheet: names that are no
// longer built ("libfaac") map to their successor ("aac"); every other name is returned as is.
std::string CurrentEncoderName(std::string_view name);

// FileName, the forced "mpeg" format for ".dat" sources, and the cut's start (0 without a cut).
TInputOptions BuildInputOptions(const PendingTask& task);

// Every field the pending settings decide, for the output file outputName (already named by the
// single-file or several-files rule).
TOutputOptions BuildOutputOptions(const PendingTask& task, const std::string& outputName,
                                  AddKind kind);

}  // namespace formats
