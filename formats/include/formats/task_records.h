#pragma once
// The add flow's translation of the pending settings into the two task records the conversion
// component takes (AddTask with the input record, SetOutputFile with the output record).
#include <optional>
#include <string>
#include <string_view>

#include "component/av_probe.h"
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

// The display aspect of a probed video stream (width × sample aspect / height); nullopt when the
// stream has no picture size.
std::optional<double> DisplayAspectOf(const TVideoStreamInfo& video);

// The aspect one file's output is flagged with. The sheet's aspect list offers only 4:3 and 16:9
// and preselects one of them whatever the source, so a kept frame size ("保持原分辨率") with the
// preselected item would squeeze or stretch the picture. Unless the user picked the item himself
// (or the frame size is fixed, or the format has no aspect), a known source gets the item nearest
// its own display aspect when that is within kAspectTolerance of it, and otherwise no aspect at
// all, so the output keeps the source's shape. Applied per file: one sheet serves a whole batch.
std::string OutputAspect(const PendingTask& task, std::optional<double> sourceAspect);
// One line for listings of a format's sheet that says the rule above.
inline constexpr const char* kAspectRuleNote =
    "AS default with RS \"保持原分辨率\": each file gets the item nearest its own display aspect "
    "(4:3 or 16:9), or keeps its own shape when neither is within 5%; --set AS always wins";

// Every field the pending settings decide, for the output file outputName (already named by the
// single-file or several-files rule). sourceAspect is the display aspect of this file's video
// (DisplayAspectOf of its probe), nullopt when unknown; it decides the aspect (OutputAspect).
TOutputOptions BuildOutputOptions(const PendingTask& task, const std::string& outputName,
                                  AddKind kind, std::optional<double> sourceAspect = std::nullopt);

}  // namespace formats
