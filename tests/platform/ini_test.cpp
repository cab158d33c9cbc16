#include "platform/ini.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace {

std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(IniTest, WritesCreateFileAndSectionAndReplaceInPlace) {
  TempDir dir;
  const std::string file = dir.File("system.ini");
  EXPECT_EQ(platform::ReadIniString(file, "OutPath", "OutPath", "Error"), "Error");
  ASSERT_TRUE(platform::WriteIniString(file, "OutPath", "OutPath", "/home/u/Video_Directory"));
  ASSERT_TRUE(platform::WriteIniString(file, "SnapShot", "Picture", "BMP"));
  ASSERT_TRUE(platform::WriteIniString(file, "SnapShot", "Dir", "/home/u/快照"));
  ASSERT_TRUE(platform::WriteIniString(file, "outpath", "OUTPATH", "/tmp"));
  EXPECT_EQ(Slurp(file),
            "[OutPath]\r\nOutPath=/tmp\r\n\r\n[SnapShot]\r\nPicture=BMP\r\nDir=/home/u/快照\r\n");
  EXPECT_EQ(platform::ReadIniString(file, "snapshot", "dir", "Error"), "/home/u/快照");
  EXPECT_EQ(platform::ReadIniString(file, "SnapShot", "Missing", "Error"), "Error");
}

TEST(IniTest, ParsesTextWithCommentsBomAndOddLines) {
  const auto ini = platform::ParseIni(
      "\xEF\xBB\xBF[Update]\r\nnew = 1.63\r\n; comment\r\nno equals sign\r\nlinks1=http://x/y\r\n"
      "[Other]\nnew=2\n");
  EXPECT_EQ(ini.at("update").at("new"), "1.63");
  EXPECT_EQ(ini.at("update").at("links1"), "http://x/y");
  EXPECT_EQ(ini.at("other").at("new"), "2");
  EXPECT_EQ(ini.at("update").count("no equals sign"), 0u);
}

TEST(IniTest, UnwritableFolderFailsWithoutThrowing) {
  EXPECT_FALSE(platform::WriteIniString("/nonexistent-folder/system.ini", "a", "b", "c"));
}

}  // namespace
