/*
 * Keeps the option sheet for one pending conversion: per role, a view of an item list and a
 * selected index, plus filter ticks, cut boxes and flags recording choices the user made. Fill
 * loads everything from the format row for the task's code and must run first. Choose, SetFilter
 * and the cut setters then edit that state, each returning an error string or nullopt. Confirm
 * turns the selections into task fields and finishes with ResolveCut. After every choice, aspect
 * and frame rate are derived again from the source until the user picks them, and some encoder
 * choices swap in another list through kRefreshes.
 */
#include "formats/sheet_model.h"

#include <algorithm>

#include "formats/catalogue.h"
#include "formats/option_resolution.h"
#include "platform/files.h"

namespace formats {
namespace {

// Lists replaced when the user picks another video encoder on some formats.
struct EncoderRefresh {
  // Format codes this entry applies to, compared with formatType_.
  std::span<const int> Codes;
  // Encoder labels that trigger the swap, matched as exact text.
  std::span<const char* const> Encoders;
  SheetRole Role;
  // Yields the list installed for Role; Selected is the index chosen in it.
  const ItemList& (*List)();
  int Selected;
};

// Codes served by the first two entries; the phone array serves the last two.
constexpr int kDesktopAviCodes[] = {1, 2, 3};
constexpr int kPhoneAviCodes[] = {100, 101};
constexpr const char* kMjpeg[] = {"Mjpeg 视频压缩器"};
// Only labels listed in these arrays trigger a refresh; an encoder in none of them keeps the
// current VB and RS lists.
constexpr const char* kMpeg4Family[] = {"MPEG4 视频压缩器",  "XviD 视频压缩器1",
                                        "XviD 视频压缩器2",  "Divx 视频压缩器",
                                        "Divx 5 视频压缩器", "H264/AVC高清视频压缩器"};
constexpr const char* kBasicPhoneEncoders[] = {"MPEG4视频压缩器", "H263高清视频压缩器",
                                               "Divx 视频压缩器"};
constexpr const char* kSmallPhoneEncoders[] = {"XviD 视频压缩器1", "XviD 视频压缩器2",
                                               "Divx 5 视频压缩器"};

// Scanned in order; the first entry whose codes include the sheet's format and whose encoders
// include the label wins. Example: on code 2, choosing "Mjpeg 视频压缩器" installs VB17 at index 8, and
// choosing "XviD 视频压缩器1" afterwards puts VB2 back at index 2.
constexpr EncoderRefresh kRefreshes[] = {
    {kDesktopAviCodes, kMjpeg, SheetRole::VB, MjpegBitRateList, 8},
    {kDesktopAviCodes, kMpeg4Family, SheetRole::VB, CommonBitRateList, 2},
    {kPhoneAviCodes, kBasicPhoneEncoders, SheetRole::RS, BasicFrameSizeList, 1},
    {kPhoneAviCodes, kSmallPhoneEncoders, SheetRole::RS, SmallFrameSizeList, 4},
};

// Uses ==, so with a string_view value and const char* items it compares text, not pointers.
template <typename T, typename V>
bool Contains(std::span<const T> values, const V& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Pads only one-character results: 7 gives "07", 12 stays "12" and 125 stays "125".
std::string TwoDigits(int64_t value) {
  std::string text = std::to_string(value);
  return text.size() == 1 ? "0" + text : text;
}

// Builds the role label and the rejected label, then either an empty-list note or every item
// quoted and joined with 、, e.g. items a and b end the text with “a”、“b”.
std::string UnknownLabelMessage(SheetRole role, std::string_view label,
                                std::span<const char* const> items) {
  std::string text = std::string(RoleInfo(role).Label) + "没有“" + std::string(label) + "”这一项";
  if (items.empty()) return text + "，当前没有可选的项目！";
  text += "，可选的有：";
  for (size_t i = 0; i < items.size(); ++i) text += (i ? "、“" : "“") + std::string(items[i]) + "”";
  return text;
}

std::string UnreadableMessage(SheetRole role, std::string_view label) {
  return std::string(RoleInfo(role).Label) + "无法识别的选项“" + std::string(label) + "”！";
}

}  // namespace

// Stores a view of the static list, not a copy; the index is not range-checked here, because
// Selected tolerates one out of range.
void OptionSheet::SetList(SheetRole role, const ItemList& list, int selected) {
  lists_[Index(role)] = list.Items;
  selected_[Index(role)] = selected;
}

// Returns an empty string for a negative or past-the-end index, which also covers every role while
// no row is loaded, since the lists are then empty.
std::string OptionSheet::Selected(SheetRole role) const {
  const int index = selected_[Index(role)];
  const auto items = lists_[Index(role)];
  return index >= 0 && static_cast<size_t>(index) < items.size() ? items[index] : "";
}

// Resets lists, selections, filters, picked flags and source data before loading the row; the cut
// tick is left to PrepareForAdd. The picked flags must be cleared before the preselect calls at
// the end, or those calls would keep the old choices.
void OptionSheet::Fill(PendingTask& task, const std::string& outputFolder,
                       std::optional<int64_t> sourceDuration, std::optional<double> sourceAspect) {
  lists_.fill({});
  selected_ = MakeUnselected();
  filters_.fill(false);
  aspectPicked_ = false;
  ratePicked_ = false;
  sourceAspect_ = sourceAspect;
  sourceText_.clear();
  task.VideoFilters.clear();
  task.VideoTag.clear();

  sourceText_ = task.SourceFile;
  videoEnabled_ = true;
  sheetKind_ = kSheetKindVideo;
  task.ForceFormat.clear();
  sheetTarget_.clear();
  task.TVNorm.clear();

  formatType_ = task.FormatType;
  row_ = FindFormatRow(task.FormatType);
  // Without a row, the lists stay empty, OutputFile keeps its old value, and Confirm later
  // refuses.
  if (row_) {
    task.OutputFile =
        platform::IncludeTrailingBackslashW(outputFolder) +
        platform::ChangeFileExtW(platform::ExtractFileNameW(task.SourceFile), row_->Extension);
    task.OutputTag = row_->OutputTag();
    // Slot i becomes role i, so a row's Lists must follow the SheetRole order.
    for (size_t i = 0; i < std::size(row_->Lists); ++i)
      SetList(static_cast<SheetRole>(i), *row_->Lists[i].List, row_->Lists[i].Default);
    SetList(SheetRole::VOL, VolumeList(), kVolumeDefault);
    task.ForceFormat = row_->ForceFormat;
    sheetTarget_ = row_->SheetTarget;
    if (row_->AudioOnly) {
      videoEnabled_ = false;
      sheetKind_ = kSheetKindMusic;
    }
  }
  // Taken after the row's extension is applied; Confirm derives disc-target names from this and
  // not from the task.
  proposedOutputFile_ = task.OutputFile;
  // Both calls search the lists just installed, so they must follow the row load.
  PreselectAspect();
  PreselectFrameRate();
  PresetCut(sourceDuration);
}

// Start boxes always reset to "00"; stop boxes show the source length.
void OptionSheet::PresetCut(std::optional<int64_t> sourceDuration) {
  for (size_t i = 0; i < 3; ++i) cutBoxes_[i] = "00";
  if (!sourceDuration || *sourceDuration < 0) {
    // A stale length from an earlier file would check the cut against the wrong limit.
    sourceSeconds_.reset();
    for (size_t i = 3; i < kCutBoxCount; ++i) cutBoxes_[i].clear();
    return;
  }
  // Division by 1,000,000 gives whole seconds and drops any fraction: 3,725,500,000 gives 3725,
  // split into "01", "02" and "05".
  const int64_t d = *sourceDuration / 1000000;
  const int64_t hours = d / 3600;
  const int64_t minutes = (d - hours * 3600) / 60;
  const int64_t seconds = d - hours * 3600 - minutes * 60;
  sourceSeconds_ = d;
  cutBoxes_[3] = TwoDigits(hours);
  cutBoxes_[4] = TwoDigits(minutes);
  cutBoxes_[5] = TwoDigits(seconds);
}

// A disabled role is rejected before the label is checked, so it reports that even for an unknown
// label. Choosing AS or FR stops their preselection for the rest of this sheet, even when the same
// item is chosen again.
SheetError OptionSheet::Choose(SheetRole role, std::string_view label) {
  const auto items = lists_[Index(role)];
  if (!Enabled(role)) return std::string(RoleInfo(role).Label) + "该格式下不能更改！";
  const auto it =
      std::find_if(items.begin(), items.end(), [&](const char* item) { return label == item; });
  if (it == items.end()) return UnknownLabelMessage(role, label, items);
  const int index = static_cast<int>(it - items.begin());
  const bool changed = index != selected_[Index(role)];
  selected_[Index(role)] = index;
  if (role == SheetRole::AS) aspectPicked_ = true;
  if (role == SheetRole::FR) ratePicked_ = true;
  // Only a real change triggers the list swap, so choosing the current encoder again keeps any VB
  // or RS choices made since.
  if (role == SheetRole::VE && changed) VideoEncoderChanged(label);
  // Run again because a new RS choice can change the FR default.
  PreselectAspect();
  PreselectFrameRate();
  return std::nullopt;
}

// Skipped once the user chose an aspect or while the source aspect is unknown. Otherwise the row
// default is used unless NearestAspect names a label present in the AS list; the loop does not
// stop at the first match, so a later match would win.
void OptionSheet::PreselectAspect() {
  if (aspectPicked_ || !row_ || !sourceAspect_) return;
  const ListChoice& choice = row_->Choice(SheetRole::AS);
  int index = choice.Default;
  if (const LabelValue* nearest = NearestAspect(sourceAspect_)) {
    const auto items = lists_[Index(SheetRole::AS)];
    for (size_t i = 0; i < items.size(); ++i)
      if (std::string_view(items[i]) == nearest->Label) index = static_cast<int>(i);
  }
  selected_[Index(SheetRole::AS)] = index;
}

// While the user has not picked a rate, a kept frame size selects the kept-rate item if the FR
// list has one; otherwise the row default applies, e.g. index 6 for row 509.
void OptionSheet::PreselectFrameRate() {
  if (ratePicked_ || !row_) return;
  int index = row_->Choice(SheetRole::FR).Default;
  if (Selected(SheetRole::RS) == kKeepFrameSize) {
    const auto items = lists_[Index(SheetRole::FR)];
    for (size_t i = 0; i < items.size(); ++i)
      if (std::string_view(items[i]) == kKeepFrameRate) index = static_cast<int>(i);
  }
  selected_[Index(SheetRole::FR)] = index;
}

// Gives a note only when the source aspect is known, positive and has no nearest standard label,
// and the selected AS item is a real aspect label; which note is shown depends on whether the
// frame size is kept.
std::string OptionSheet::AspectNote() const {
  if (aspectPicked_ || !videoEnabled_ || !row_ || !sourceAspect_ || !(*sourceAspect_ > 0) ||
      NearestAspect(sourceAspect_) ||
      FindLabel(AspectLabels(), Selected(SheetRole::AS)) == nullptr ||
      Selected(SheetRole::AS) == kNoneItem)
    return "";
  return Selected(SheetRole::RS) == kKeepFrameSize ? kAspectKeptNote : kAspectBarsNote;
}

// Leaves all lists unchanged when no entry matches; at most one role is replaced per change.
void OptionSheet::VideoEncoderChanged(std::string_view label) {
  for (const EncoderRefresh& refresh : kRefreshes) {
    if (Contains(refresh.Codes, formatType_) && Contains(refresh.Encoders, label)) {
      SetList(refresh.Role, refresh.List(), refresh.Selected);
      return;
    }
  }
}

// The index check comes first, so a bad box reports that even on an audio-only format.
SheetError OptionSheet::SetFilter(size_t box, bool ticked) {
  if (box >= filters_.size()) return std::string("没有这个视频滤镜！");
  if (!videoEnabled_) return std::string("视频滤镜：该格式下不能更改！");
  filters_[box] = ticked;
  return std::nullopt;
}

// Must run before SetCutEnabled: it unticks the cut and permits it only for a single file.
void OptionSheet::PrepareForAdd(bool singleFile) {
  cutTicked_ = false;
  cutAllowed_ = singleFile;
}

// Unticking is always accepted.
SheetError OptionSheet::SetCutEnabled(bool ticked) {
  if (ticked && !cutAllowed_) return std::string("添加多个文件时不能截取视频！");
  cutTicked_ = ticked;
  return std::nullopt;
}

// Rejected text leaves the box unchanged.
SheetError OptionSheet::SetCutBox(CutBox box, std::string_view text) {
  if (!CutBoxValue(text)) return std::string(kDigitsOnlyMessage);
  cutBoxes_[static_cast<size_t>(box)] = std::string(text);
  return std::nullopt;
}

// Accepts only backspace (8), carriage return (13) and ASCII digits.
bool OptionSheet::CutKeyAllowed(char32_t key) {
  return key == 8 || key == 13 || (key >= U'0' && key <= U'9');
}

// Does nothing without a handler or before Fill has supplied a source name.
void OptionSheet::Preview() const {
  if (OnOpenDocument && !sourceText_.empty()) OnOpenDocument(sourceText_);
}

// Fields are written in role order and each failure returns at once, so fields written before it
// stay updated in the task.
SheetError OptionSheet::Confirm(PendingTask& task) {
  // A code without a row leaves every list empty: nothing could be resolved.
  if (!row_) return std::string(kChooseFormatMessage);

  task.VideoFilters.clear();
  task.VideoTag.clear();

  if (const LabelValue* channels = FindLabel(ChannelLabels(), Selected(SheetRole::CH)))
    task.Channels = channels->Value;

  const std::string sampleRate = Selected(SheetRole::SR);
  // The auto label maps to the literal "AUTO"; any other label passes through as text.
  task.SampleRate = sampleRate == kAutoSampleRate ? "AUTO" : sampleRate;

  const std::string audioBitRate = Selected(SheetRole::AB);
  const auto audioBits = AudioBitRateOf(audioBitRate);
  if (!audioBits) return UnreadableMessage(SheetRole::AB, audioBitRate);
  task.AudioBitRate = *audioBits;

  const std::string frameSize = Selected(SheetRole::RS);
  // A kept or absent size becomes an empty string; the frame rate below follows the same rule.
  task.FrameSize = frameSize == kKeepFrameSize || frameSize == kNoneItem ? "" : frameSize;

  const std::string frameRate = Selected(SheetRole::FR);
  task.FrameRate = frameRate == kKeepFrameRate || frameRate == kNoneItem ? "" : frameRate;

  if (const LabelValue* aspect = FindLabel(AspectLabels(), Selected(SheetRole::AS)))
    task.Aspect = aspect->Value;
  // Records whether the user chose the aspect, as opposed to the preselect.
  task.AspectChosen = aspectPicked_;

  const std::string videoBitRate = Selected(SheetRole::VB);
  const auto videoBits = VideoBitRateOf(videoBitRate);
  if (!videoBits) return UnreadableMessage(SheetRole::VB, videoBitRate);
  task.VideoBitRate = *videoBits;

  const std::string encoderLabel = Selected(SheetRole::VE);
  const VideoEncoderLabel* encoder = FindVideoEncoderLabel(encoderLabel);
  if (!encoder) return UnreadableMessage(SheetRole::VE, encoderLabel);
  task.VideoCodec = encoder->Codec;
  task.VideoTag = encoder->Tag;
  // An empty ForceFormat string leaves the row's forced format in place.
  if (*encoder->ForceFormat) task.ForceFormat = encoder->ForceFormat;
  if (*encoder->DiscTarget) {
    // Disc targets take their settings from the engine's presets; audio encoder and volume are
    // still read from their lists below.
    task.Target = encoder->DiscTarget;
    task.TVNorm = encoder->Norm;
    task.Channels.clear();
    task.SampleRate.clear();
    task.FrameSize.clear();
    task.FrameRate.clear();
    task.Volume = kVolumeUnchanged;
    task.Aspect.clear();
    task.VideoBitRate = kBitRateUnset;
    task.AudioBitRate = kBitRateUnset;
    task.ForceFormat.clear();
    task.VideoTag.clear();
    task.VideoCodec.clear();
    task.AudioCodec.clear();
    // Built from the proposed name, so a second confirmation does not add the suffix twice.
    task.OutputFile =
        platform::ChangeFileExtW(proposedOutputFile_, std::string("_") + encoder->Norm + ".mpg");
  }

  // Joins the ticked filters in box order, e.g. boxes 0 and 2 give their two names separated by
  // one comma; with none ticked the chain is empty.
  std::string chain;
  for (size_t i = 0; i < filters_.size(); ++i)
    if (filters_[i]) chain += (chain.empty() ? "" : ",") + std::string(kFilterNames[i]);
  task.VideoFilters = chain;

  const std::string audioLabel = Selected(SheetRole::AE);
  const LabelValue* audioEncoder = FindLabel(AudioEncoderLabels(), audioLabel);
  if (!audioEncoder) return UnreadableMessage(SheetRole::AE, audioLabel);
  task.AudioCodec = audioEncoder->Value;

  task.Target = sheetTarget_;
  task.AudioOnly = sheetKind_ == kSheetKindMusic;

  const std::string volumeLabel = Selected(SheetRole::VOL);
  const LabelValue* volume = FindLabel(VolumeLabels(), volumeLabel);
  if (!volume) return UnreadableMessage(SheetRole::VOL, volumeLabel);
  task.Volume = volume->Value;

  return ResolveCut(task);
}

SheetError OptionSheet::ResolveCut(PendingTask& task) {
  // When unticked, CutLength keeps its old value and the mode marks no selection.
  if (!cutTicked_) {
    task.CutStart = 0;
    task.CutMode = kCutModeNoSelect;
    return std::nullopt;
  }
  std::array<int64_t, kCutBoxCount> values{};
  for (size_t i = 0; i < kCutBoxCount; ++i) {
    // Empty boxes are written back as "00" before parsing, so they read as zero.
    if (cutBoxes_[i].empty()) cutBoxes_[i] = "00";
    const auto value = CutBoxValue(cutBoxes_[i]);
    if (!value) return std::string(kDigitsOnlyMessage);
    values[i] = *value;
  }
  const int64_t start = CutMilliseconds(values[0], values[1], values[2]);
  const int64_t stop = CutMilliseconds(values[3], values[4], values[5]);
  // With an unknown source length only the order of the two times is checked.
  if (sourceSeconds_ && stop > *sourceSeconds_ * 1000) return std::string(kCutStopTooLateMessage);
  // The stop must be strictly later than the start, so equal times give the ordering error; with a
  // 3725 s source, any stop over 3,725,000 was already rejected just above.
  if (stop <= start) return std::string(kCutStartNotBeforeStopMessage);
  task.CutStart = start;
  task.CutLength = stop - start;
  task.CutMode = kCutModeSelect;
  return std::nullopt;
}

}  // namespace formats
