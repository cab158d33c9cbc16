#pragma once
// The option sheet without its window: the ten visible lists with the chosen item of each, the
// three filter boxes, the cut fields, and the confirmation that turns the visible labels into
// PendingTask values. The window (or the command line) drives it exactly as a user would.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/pending_task.h"
#include "formats/sheet_tables.h"

namespace formats {

// Empty when an action succeeded; otherwise the text to show the user (caption kHintCaption).
using SheetError = std::optional<std::string>;

// Shown beside the aspect list when neither item fits the source's shape.
inline constexpr const char* kAspectKeptNote = "保持源画面比例";
inline constexpr const char* kAspectBarsNote = "源画面比例不同，加黑边";

enum class CutBox { StartHours, StartMinutes, StartSeconds, StopHours, StopMinutes, StopSeconds };
inline constexpr size_t kCutBoxCount = 6;

class OptionSheet {
 public:
  // Rebuilds the sheet for task.FormatType each time it is shown: lists and defaults, the proposed
  // OutputFile in outputFolder, OutputTag, ForceFormat and the disc target, then the cut fields.
  // sourceDuration is the source's duration in microseconds, nullopt when it could not be read.
  // sourceAspect is the source's display aspect when known: while the user has not picked an
  // aspect, the aspect item nearest it is preselected (the same item the file's records get, see
  // OutputAspect); otherwise the table's default. While the frame size is kept and the user has
  // not picked a frame rate, "保持原帧速率" is preselected where the rate list offers it.
  void Fill(PendingTask& task, const std::string& outputFolder,
            std::optional<int64_t> sourceDuration,
            std::optional<double> sourceAspect = std::nullopt);

  std::span<const char* const> Items(SheetRole role) const { return lists_[Index(role)]; }
  int SelectedIndex(SheetRole role) const { return selected_[Index(role)]; }
  std::string Selected(SheetRole role) const;
  bool Enabled(SheetRole role) const { return videoEnabled_ || !RoleInfo(role).Video; }
  bool HasContent() const { return row_ != nullptr; }
  const FormatRow* Row() const { return row_; }

  // Picks an item as the user would; picking another video encoder refreshes VB or RS for some
  // codes. A label not in the list (or a disabled list) leaves everything as it was. An aspect
  // picked here counts as the user's own choice (PendingTask::AspectChosen), even when it is the
  // preselected item.
  SheetError Choose(SheetRole role, std::string_view label);

  // What the source gets when no aspect item fits its shape (kAspectKeptNote for a kept frame
  // size, kAspectBarsNote for a fixed one; see OutputAspect); empty otherwise.
  std::string AspectNote() const;

  bool Filter(size_t box) const { return filters_.at(box); }
  // Ticks or unticks one of the boxes of kFilterBoxLabels; refused on an audio-only sheet.
  SheetError SetFilter(size_t box, bool ticked);

  // Before every add: unticks "允许截取视频"; the box can be ticked only for single-file adds.
  void PrepareForAdd(bool singleFile);
  bool CutEnabled() const { return cutTicked_; }
  SheetError SetCutEnabled(bool ticked);
  const std::string& CutBoxText(CutBox box) const { return cutBoxes_[static_cast<size_t>(box)]; }
  // Replaces a box's text (typing, pasting); only digits are accepted.
  SheetError SetCutBox(CutBox box, std::string_view text);
  // The key filter of the cut boxes: backspace, Enter and digits pass; any other key is
  // discarded and kDigitsOnlyMessage is shown.
  static bool CutKeyAllowed(char32_t key);

  const std::string& SourceText() const { return sourceText_; }
  const std::string& SheetKind() const { return sheetKind_; }
  const std::string& SheetTarget() const { return sheetTarget_; }
  std::optional<int64_t> SourceSeconds() const { return sourceSeconds_; }

  // "确定": resolves every visible label into task. Empty result: the sheet and the catalogue
  // close. Otherwise the message to show; the sheet stays open and CutMode keeps its value.
  SheetError Confirm(PendingTask& task);

  // "预览视频": asks the host to open the source with the system's default application.
  void Preview() const;
  std::function<void(const std::string& AFileName)> OnOpenDocument;

 private:
  static size_t Index(SheetRole role) { return static_cast<size_t>(role); }
  void SetList(SheetRole role, const ItemList& list, int selected);
  void VideoEncoderChanged(std::string_view label);
  void PreselectAspect();
  void PreselectFrameRate();
  void PresetCut(std::optional<int64_t> sourceDuration);
  SheetError ResolveCut(PendingTask& task);

  std::array<std::span<const char* const>, kSheetRoleCount> lists_{};
  std::array<int, kSheetRoleCount> selected_ = MakeUnselected();
  std::array<bool, 3> filters_{};
  std::array<std::string, kCutBoxCount> cutBoxes_;
  bool cutTicked_ = false;
  bool cutAllowed_ = true;
  bool videoEnabled_ = true;
  bool aspectPicked_ = false;
  bool ratePicked_ = false;
  std::optional<double> sourceAspect_;
  std::string sourceText_;
  std::string sheetKind_ = kSheetKindVideo;
  std::string sheetTarget_;
  std::optional<int64_t> sourceSeconds_;
  std::string proposedOutputFile_;  // OutputFile as the fill proposed it
  int formatType_ = 0;
  const FormatRow* row_ = nullptr;

  static std::array<int, kSheetRoleCount> MakeUnselected() {
    std::array<int, kSheetRoleCount> none;
    none.fill(-1);
    return none;
  }
};

}  // namespace formats
