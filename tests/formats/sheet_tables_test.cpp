// The catalogue, the option-sheet tables and the label tables agree with one another.
#include "formats/sheet_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "formats/catalogue.h"
#include "formats/option_resolution.h"
#include "formats/pending_task.h"

using namespace formats;

TEST(Catalogue, PagesCodesAndRowsMatch) {
  struct PageCase {
    const char* Title;
    int First, Last;
  };
  // Each page maps a list index to a code counting up from First. Index -1, meaning nothing
  // selected, yields First − 1, which has no format row.
  const PageCase pages[] = {{"WMV与各种常用视频格式", 500, 527},
                            {"智能设备常用视频格式", 100, 119},
                            {"更多电脑常用视频格式", 1, 24},
                            {"更多音频格式", 200, 209}};
  ASSERT_EQ(CataloguePages().size(), 4u);
  for (size_t p = 0; p < 4; ++p) {
    const CataloguePage& page = CataloguePages()[p];
    EXPECT_STREQ(page.Title, pages[p].Title);
    EXPECT_EQ(FormatTypeOf(page, 0), pages[p].First);
    EXPECT_EQ(FormatTypeOf(page, static_cast<int>(page.Captions.size()) - 1), pages[p].Last);
    // Nothing selected gives a code the sheet has no row for.
    EXPECT_EQ(FormatTypeOf(page, -1), pages[p].First - 1);
    EXPECT_EQ(FindFormatRow(pages[p].First - 1), nullptr);
  }
  // The format rows are in catalogue order, one per entry.
  ASSERT_EQ(CatalogueEntries().size(), 82u);
  ASSERT_EQ(FormatRows().size(), 82u);
  // Row i and entry i must share a code, so a lookup by index in either table finds the same
  // format.
  for (size_t i = 0; i < 82; ++i) EXPECT_EQ(CatalogueEntries()[i].Code, FormatRows()[i].Code);
  EXPECT_STREQ(FindCatalogueEntry(kFirstFormatType)->Caption, "标准WMV视频格式");
  EXPECT_STREQ(FindCatalogueEntry(209)->Caption, "AMR（手机）音频格式");
  // Code 25 has no entry; the third page ends at 24.
  EXPECT_FALSE(FindCatalogueEntry(25));
}

// Every item any list can show has a meaning in the label tables or reads as a number.
TEST(SheetTables, EveryItemResolves) {
  // Collects every list name, so the count at the end checks that no list is missing or
  // duplicated.
  std::set<std::string> names;
  for (const ItemList* list : ItemLists()) {
    names.insert(list->Name);
    const std::string name = list->Name;
    for (const char* item : list->Items) {
      SCOPED_TRACE(name + " " + item);
      // The name prefix picks the parser: VE goes through the encoder labels, VB and AB through
      // the bit-rate parsers, and CH, AS and VOL through their label tables.
      if (name.starts_with("VE")) {
        EXPECT_NE(FindVideoEncoderLabel(item), nullptr);
      }
      if (name.starts_with("VB")) {
        EXPECT_TRUE(VideoBitRateOf(item));
      }
      if (name.starts_with("AE")) {
        EXPECT_NE(FindLabel(AudioEncoderLabels(), item), nullptr);
      }
      if (name.starts_with("AB")) {
        EXPECT_TRUE(AudioBitRateOf(item));
      }
      if (name.starts_with("CH")) {
        EXPECT_NE(FindLabel(ChannelLabels(), item), nullptr);
      }
      if (name.starts_with("AS")) {
        EXPECT_NE(FindLabel(AspectLabels(), item), nullptr);
      }
      if (name == "VOL") {
        EXPECT_NE(FindLabel(VolumeLabels(), item), nullptr);
      }
    }
  }
  // VE1–VE22, VB1–VB17, RS1–RS13, FR1–FR8, AE1–AE17, AB1–AB6, SR1–SR9, CH1–CH2, AS1–AS2, VOL.
  EXPECT_EQ(names.size(), 22u + 17 + 13 + 8 + 17 + 6 + 9 + 2 + 2 + 1);
  // The volume list has 28 items, and kVolumeDefault must index the unchanged-volume item that
  // Fill preselects.
  EXPECT_EQ(VolumeList().Items.size(), 28u);
  EXPECT_STREQ(VolumeList().Items[kVolumeDefault], "音量保持不变");
}

// Each volume is 256 × the label's factor, rounded ("降低N%", "增加N%", "增加N倍" = N + 1).
TEST(SheetTables, VolumeValuesFollowTheirLabels) {
  // "音量降低" and "音量增加" have the same UTF-8 byte length, so one substr offset removes either prefix.
  // stod then reads the leading number and ignores the trailing "%" or "倍". For example, "音量增加50%"
  // gives 1 + 50/100 = 1.5, and 256 × 1.5 = 384.
  for (const LabelValue& entry : VolumeLabels()) {
    const std::string label = entry.Label;
    double factor = 0;
    if (label == "音量保持不变") {
      factor = 1;
    } else if (label != "无声音") {
      const std::string number = label.substr(std::string("音量降低").size());
      const double n = std::stod(number);
      if (label.ends_with("倍"))
        factor = n + 1;
      else
        factor = label.starts_with("音量降低") ? 1 - n / 100 : 1 + n / 100;
    }
    // lround rounds to the nearest integer, and the result is compared as text because the table
    // stores values as strings.
    EXPECT_EQ(std::to_string(std::lround(256 * factor)), entry.Value) << label;
  }
}

// Video labels are read as a kbps number times 1000, allowing a space before the parenthesis, and
// "无" yields kBitRateUnset. Audio labels are plain kbps numbers, decimals included, and the
// automatic label maps to -1000.
TEST(SheetTables, BitRateLabels) {
  const std::pair<const char*, int> video[] = {{"816 kbps(高质量)", 816000},
                                               {"192 kbps (超低质量)", 192000},
                                               {"8 kbps", 8000},
                                               {"无", kBitRateUnset}};
  for (const auto& [label, bits] : video) EXPECT_EQ(VideoBitRateOf(label), bits) << label;
  const std::pair<const char*, int> audio[] = {
      {"128", 128000}, {"12.2", 12200}, {"7.95", 7950}, {"4.75", 4750}, {"自动音频比特率", -1000}};
  for (const auto& [label, bits] : audio) EXPECT_EQ(AudioBitRateOf(label), bits) << label;
  // Empty text, a unit with no number, letters and an out-of-range "1e999" must all fail in both
  // parsers rather than yield a value.
  for (const char* bad : {"", "kbps", "abc", "1e999"}) {
    EXPECT_FALSE(VideoBitRateOf(bad)) << bad;
    EXPECT_FALSE(AudioBitRateOf(bad)) << bad;
  }
}
