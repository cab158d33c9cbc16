#pragma once
// The option sheet's data: its roles, every item list, and the row per format type code that
// says which list each role shows, which item is preselected, the output extension and the rest.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace formats {

// The ten drop-down lists of the sheet.
enum class SheetRole { VE, VB, RS, FR, AE, AB, SR, CH, AS, VOL };
inline constexpr size_t kSheetRoleCount = 10;

struct SheetRoleInfo {
  SheetRole Role;
  const char* Code;   // "VE", "VB" …
  const char* Label;  // "视频编码器：" …
  bool Video;         // disabled on an audio-only sheet
};
const SheetRoleInfo& RoleInfo(SheetRole role);
std::span<const SheetRoleInfo> SheetRoles();

struct ItemList {
  const char* Name;  // "VE1", "VB2" …; the volume list is "VOL"
  std::span<const char* const> Items;
};

struct ListChoice {
  const ItemList* List;
  int Default;  // preselected item
};

struct FormatRow {
  int Code;
  const char* Extension;  // replaces the source's extension in OutputFile
  const char* Tag;        // OutputTag when it differs from Extension, else ""
  ListChoice Lists[9];    // VE, VB, RS, FR, AE, AB, SR, CH, AS
  const char* ForceFormat;
  const char* SheetTarget;
  bool AudioOnly;

  std::string OutputTag() const { return *Tag ? Tag : Extension; }
  const ListChoice& Choice(SheetRole role) const { return Lists[static_cast<size_t>(role)]; }
};

// Rows in catalogue order.
std::span<const FormatRow> FormatRows();
const FormatRow* FindFormatRow(int code);
// Every named item list (VE1 … AS2 and VOL).
std::span<const ItemList* const> ItemLists();
const ItemList* FindItemList(std::string_view name);

// The volume list shown for every code, and its preselected item ("音量保持不变").
const ItemList& VolumeList();
inline constexpr int kVolumeDefault = 10;

// Lists that replace VB or RS when the video encoder changes (see OptionSheet): the Motion JPEG
// bit rates (VB17), the common bit rates (VB2), the small phone frame sizes (RS2) and the four
// basic phone frame sizes.
const ItemList& MjpegBitRateList();
const ItemList& CommonBitRateList();
const ItemList& SmallFrameSizeList();
const ItemList& BasicFrameSizeList();

// Labels of the three filter boxes, in chain order.
inline constexpr const char* kFilterBoxLabels[3] = {"视频图像水平翻转", "视频图像垂直翻转",
                                                    "视频显示底片效果"};
inline constexpr const char* kSheetCaption = "选项设置";
inline constexpr const char* kSheetKindVideo = "Vedio";
inline constexpr const char* kSheetKindMusic = "Music";

}  // namespace formats
