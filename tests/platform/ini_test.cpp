/*
 * Tests the INI helpers. Writes create the file and its section, replace a key in place with
 * section and key matched regardless of case, and use CRLF with a blank line between sections.
 * Parsing skips a BOM, comments and lines without '='. A path that exists but is a folder, a pipe
 * or unreadable is neither read nor rewritten.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>

#include "test_support.h"

namespace {

// Binary mode keeps the CRLF line ends that the expected text compares.
std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(IniTest, WritesCreateFileAndSectionAndReplaceInPlace) {
  TempDir dir;
  const std::string file = dir.File("system.ini");
  // With no file yet, the read gives the fallback.
  EXPECT_EQ(platform::ReadIniString(file, "OutPath", "OutPath", "Error"), "Error");
  ASSERT_TRUE(platform::WriteIniString(file, "OutPath", "OutPath", "/home/u/Video_Directory"));
  ASSERT_TRUE(platform::WriteIniString(file, "SnapShot", "Picture", "BMP"));
  ASSERT_TRUE(platform::WriteIniString(file, "SnapShot", "Dir", "/home/u/快照"));
  // Different case matches the existing section and key, so OutPath's value is replaced and no new
  // section is added.
  ASSERT_TRUE(platform::WriteIniString(file, "outpath", "OUTPATH", "/tmp"));
  EXPECT_EQ(Slurp(file),
            "[OutPath]\r\nOutPath=/tmp\r\n\r\n[SnapShot]\r\nPicture=BMP\r\nDir=/home/u/快照\r\n");
  // Reads match section and key regardless of case as well.
  EXPECT_EQ(platform::ReadIniString(file, "snapshot", "dir", "Error"), "/home/u/快照");
  EXPECT_EQ(platform::ReadIniString(file, "SnapShot", "Missing", "Error"), "Error");
}

TEST(IniTest, ParsesTextWithCommentsBomAndOddLines) {
  const auto ini = platform::ParseIni(
      "\xEF\xBB\xBF[Update]\r\nnew = 1.63\r\n; comment\r\nno equals sign\r\nlinks1=http://x/y\r\n"
      "[Other]\nnew=2\n");
  // The BOM is skipped, section names are kept lower-case, and spaces around '=' are trimmed.
  EXPECT_EQ(ini.at("update").at("new"), "1.63");
  EXPECT_EQ(ini.at("update").at("links1"), "http://x/y");
  // LF-only lines parse as well as CRLF.
  EXPECT_EQ(ini.at("other").at("new"), "2");
  EXPECT_EQ(ini.at("update").count("no equals sign"), 0u);
}

// A settings file that is there but cannot be read is never replaced by one holding a single
// key: writes fail and leave it as it is, reads give the fallback (without waiting on a pipe).
// A file that is rewritten keeps its permissions.
TEST(IniTest, AnUnreadableFileIsLeftAsItIs) {
  // Make builds the obstacle at the path; Problem is the errno that IniFileProblem reports and
  // that a failed write leaves.
  struct Case {
    const char* Name;
    int Problem;
    bool (*Make)(const std::string& file);
  } cases[] = {
      {"a folder", EISDIR, [](const std::string& f) { return mkdir(f.c_str(), 0755) == 0; }},
      {"a pipe", EINVAL, [](const std::string& f) { return mkfifo(f.c_str(), 0644) == 0; }},
      {"no read permission", EACCES,
       [](const std::string& f) {
         std::ofstream(f) << "[OutPath]\nOutPath=/mine\n";
         // Mode 0 removes every permission.
         return chmod(f.c_str(), 0) == 0;
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = dir.File("system.ini");
    ASSERT_TRUE(c.Make(file)) << c.Name;
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    // The superuser is not stopped by permissions, so as root the EACCES case is skipped.
    if (c.Problem == EACCES && geteuid() == 0) {
      std::cout << "[ skipped  ] " << c.Name << ": the superuser reads every file\n";
      continue;
    }
    EXPECT_EQ(platform::IniFileProblem(file), c.Problem) << c.Name;
    EXPECT_EQ(platform::ReadIniString(file, "OutPath", "OutPath", "Error"), "Error") << c.Name;
    EXPECT_FALSE(platform::WriteIniString(file, "OutPath", "OutPath", "/other")) << c.Name;
    EXPECT_EQ(errno, c.Problem) << c.Name;
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The same inode and mode show the path was not replaced by a newly written file.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.Name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.Name;
  }
  TempDir dir;
  const std::string file = dir.File("system.ini");
  ASSERT_TRUE(platform::WriteIniString(file, "a", "b", "c"));
  // A rewrite must keep the 0600 set here; 0777 masks off the file-type bits.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(platform::WriteIniString(file, "a", "b", "d"));
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A missing file is no problem (0): it can be created.
  EXPECT_EQ(platform::IniFileProblem(dir.File("missing.ini")), 0);
}

TEST(IniTest, UnwritableFolderFailsWithoutThrowing) {
  // Failure shows only as false; nothing is thrown.
  EXPECT_FALSE(platform::WriteIniString("/nonexistent-folder/system.ini", "a", "b", "c"));
}

}  // namespace
