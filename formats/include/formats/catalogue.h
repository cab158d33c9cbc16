#pragma once
// The output format catalogue: four pages of named entries. An entry's format type code is its
// page's base plus its zero-based position in the page's list.
#include <optional>
#include <span>
#include <string>

namespace formats {

struct CataloguePage {
  const char* Title;
  int Base;
  std::span<const char* const> Captions;  // in list order
};

struct CatalogueEntry {
  int Code;
  const CataloguePage* Page;
  const char* Caption;
};

// Pages in tab order: "WMV与各种常用视频格式" (500), "智能设备常用视频格式" (100),
// "更多电脑常用视频格式" (1), "更多音频格式" (200).
std::span<const CataloguePage> CataloguePages();

// Every entry, page by page in tab order, each page in list order.
std::span<const CatalogueEntry> CatalogueEntries();

std::optional<CatalogueEntry> FindCatalogueEntry(int code);

// Code for a selection on a page; an index of -1 (nothing selected) gives base - 1, a code that
// has no entry.
int FormatTypeOf(const CataloguePage& page, int selectedIndex);

// The code selected when the catalogue is first shown.
inline constexpr int kFirstFormatType = 500;

inline constexpr const char* kCatalogueCaption = "选择转换格式";
inline constexpr const char* kChooseFormatMessage = "请选择一个要转换的类型,然后点击“下一步”按钮！";
inline constexpr const char* kHintCaption = "提示";

}  // namespace formats
