/*
 * Lays out the conversion catalogue as four pages of captions, each with a base code. At compile
 * time the pages are flattened into one table of 82 entries, each coded as the page's base plus
 * the caption's index. Lookups scan that table, and FormatTypeOf turns a page and a selected row
 * back into the same code.
 */
#include "formats/catalogue.h"

#include <array>

namespace formats {
namespace {

constexpr const char* kWmvPage[] = {
    "标准WMV视频格式",
    "移动播放设备WMV视频格式",
    "电脑常用WMV视频格式",
    "HD高清晰WMV视频格式",
    "手机WMV视频格式)",
    "Xbox常用WMV视频格式",
    "电脑常用ASF视频格式",
    "HD高清ASF视频格式",
    "3GP手机视频格式",
    "安卓智能手机视频格式",
    "常用AVI视频格式（DivX编码）",
    "MPG视频格式",
    "HD高清AVI视频格式",
    "AVI视频格式(XviD编码)",
    "MP4视频格式",
    "SWF视频格式",
    "FLV视频格式",
    "HD高清DVD视频格式",
    "MPEG-4视频格式",
    "MP4/MP5视频格式",
    "iPad视频格式",
    "iPhone视频格式",
    "iPod视频格式",
    "PSP（PSV）视频格式",
    "MKV高清视频格式",
    "MP3音频格式",
    "WMA音频格式",
    "WAVE/CD音频格式",
};

constexpr const char* kDevicePage[] = {
    "智能手机视频格式",       "H.264编码手机视频格式", "安卓MP4手机视频格式",
    "手机AVI视频格式",        "智能手机常用视频格式",  "HD高清手机视频格式",
    "手机MOV视频格式",        "手机MKV视频格式",       "平板电脑H.264视频格式",
    "平板电脑MPEG-4视频格式", "平板AVI视频格式",       "平板电脑常用MP4视频",
    "其他设备MP4视频格式",    "高清电视H.264视频格式", "智能电视AVI视频格式",
    "4K高清智能电视视频格式", "智能电视MP4视频格式",   "FHD全高清视频格式",
    "网络机顶盒MP4视频格式",  "网络机顶盒AVI视频格式",
};

constexpr const char* kDesktopPage[] = {
    "电脑上使用的AVI/MPEG视频",
    "MP4机上使用的AVI/MPEG视频",
    "支持MPEG4的DVD影碟机使用的AVI/MPEG视频",
    "Sony(索尼) PSP MP4视频",
    "Sony(索尼) PS3 MP4视频",
    "Apple(苹果) ipod video MP4视频",
    "Apple(苹果) iPod Touch/Classic/Nano MP4视频",
    "Apple(苹果) iPhone MP4视频",
    "Apple(苹果) TV MP4视频",
    "SONY(索尼)M70/U50系列普通MPEG4视频",
    "SONY(索尼)A800/M70/U50系列高清MPEG4视频",
    "电脑上使用的MP4视频",
    "SWF视频格式(Flash视频文件)",
    "FLV视频格式(视频网站专用的FLV文件)(如土豆网)",
    "RM/RMVB视频格式",
    "MKV网络视频格式",
    "MOV视频格式",
    "MPEG/MPG视频格式",
    "DVD影碟视频格式",
    "SVCD影碟视频格式",
    "VCD影碟视频格式",
    "WMV微软视频格式",
    "ASF视频格式",
    "Motion Jpeg(MJpeg)视频格式",
};

constexpr const char* kAudioPage[] = {
    "MP3音频格式", "WMA音频格式", "CD/WAV音频格式", "AAC音频格式", "AC3音频格式",
    "OGG音频格式", "MP2音频格式", "FLAC音频格式",   "RM音频格式",  "AMR（手机）音频格式",
};

// The bases keep the pages' codes apart (500–527, 100–119, 1–24 and 200–209), so each code names
// exactly one caption.
constexpr CataloguePage kPages[] = {
    {"WMV与各种常用视频格式", 500, kWmvPage},
    {"智能设备常用视频格式", 100, kDevicePage},
    {"更多电脑常用视频格式", 1, kDesktopPage},
    {"更多音频格式", 200, kAudioPage},
};

constexpr size_t kEntryCount =
    std::size(kWmvPage) + std::size(kDevicePage) + std::size(kDesktopPage) + std::size(kAudioPage);
static_assert(kEntryCount == 82);

// Takes the pages in order and each page's captions in order. Every entry points at its page
// inside kPages, which lasts for the whole program.
constexpr std::array<CatalogueEntry, kEntryCount> BuildEntries() {
  std::array<CatalogueEntry, kEntryCount> entries{};
  size_t n = 0;
  for (const CataloguePage& page : kPages)
    for (size_t i = 0; i < page.Captions.size(); ++i)
      entries[n++] = {page.Base + static_cast<int>(i), &page, page.Captions[i]};
  return entries;
}

constexpr std::array<CatalogueEntry, kEntryCount> kEntries = BuildEntries();

}  // namespace

std::span<const CataloguePage> CataloguePages() { return kPages; }

std::span<const CatalogueEntry> CatalogueEntries() { return kEntries; }

// A linear scan of the 82 entries; a code that no page reaches gives nullopt.
std::optional<CatalogueEntry> FindCatalogueEntry(int code) {
  for (const CatalogueEntry& entry : kEntries)
    if (entry.Code == code) return entry;
  return std::nullopt;
}

// The inverse of BuildEntries: row 3 of the page based at 100 is code 103. A negative index gives
// Base − 1, such as 499 on the page at 500, a code that no entry has.
int FormatTypeOf(const CataloguePage& page, int selectedIndex) {
  return page.Base + (selectedIndex < 0 ? -1 : selectedIndex);
}

}  // namespace formats
