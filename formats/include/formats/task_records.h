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
// and preselects one of them whatever the source, so the preselected item would squeeze or
// stretch many pictures. Unless the user picked the item himself (or the format has no aspect), a
// known source gets the item nearest its own display aspect when that is within kAspectTolerance
// of it. When neither item is that near (a portrait clip, cinema scope), a kept frame size
// ("保持原分辨率") gets no aspect at all, so the output keeps the source's shape, and a fixed
// frame size keeps the sheet's item while the picture is fitted inside the frame with black bars
// (OutputFitsWithBars). Applied per file: one sheet serves a whole batch.
std::string OutputAspect(const PendingTask& task, std::optional<double> sourceAspect);
// True when this file's picture is fitted inside a fixed frame with black bars (see above).
bool OutputFitsWithBars(const PendingTask& task, std::optional<double> sourceAspect);
// One line for listings of a format's sheet that says the rule above.
inline constexpr const char* kAspectRuleNote =
    "AS default: each file gets the item nearest its own display aspect (4:3 or 16:9); when "
    "neither is within 5%, a kept frame size keeps the file's own shape and a fixed one fits the "
    "picture inside the frame with black bars; --set AS always wins (and may stretch)";

// The output record's extra option lines for one file: black bars that fit the picture inside a
// fixed frame (OutputFitsWithBars), and 8-bit 4:2:0 pictures for every video output except Motion
// JPEG (made for editing): phones, TVs and browsers decode no deeper H.264, MPEG-4 or MPEG-2.
std::string OutputExtraOptions(const PendingTask& task, std::optional<double> sourceAspect);
inline constexpr const char* kFitWithBarsOption = "fitpad";
inline constexpr const char* kDevicePixelFormat = "yuv420p";

// Every field the pending settings decide, for the output file outputName (already named by the
// single-file or several-files rule). sourceAspect is the display aspect of this file's video
// (DisplayAspectOf of its probe), nullopt when unknown; it decides the aspect (OutputAspect).
TOutputOptions BuildOutputOptions(const PendingTask& task, const std::string& outputName,
                                  AddKind kind, std::optional<double> sourceAspect = std::nullopt);

}  // namespace formats
