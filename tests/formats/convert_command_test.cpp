// voderave-cli convert run as a program: exit codes, one line per failed file while the others
// convert, the naming rules for one and for several files, --set and --cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/ff.h"
#include "test_support.h"

namespace {

// ExitCode stays -1 when the shell did not exit normally, for example when it was killed by a
// signal.
struct CliResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// A file that cannot be opened yields an empty string.
std::string ReadText(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Single-quotes an argument for /bin/sh, turning each embedded quote into '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the program built beside this test in folder dir.
CliResult Convert(const std::string& dir, const std::vector<std::string>& args) {
  // The binary is located beside the running test through /proc/self/exe, which ties this helper
  // to Linux.
  const std::string cli =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "voderave-cli").string();
  // Changing into dir first makes relative outputs, such as --output-dir out or default names,
  // land inside the temporary folder.
  std::string command = "cd " + Quote(dir) + " && " + Quote(cli) + " convert";
  for (const std::string& arg : args) command += " " + Quote(arg);
  // Output goes to files, so it is not a terminal and the progress lines appear. Stdin is
  // /dev/null, so nothing can wait on input.
  command += " >" + Quote(dir + "/cli.out") + " 2>" + Quote(dir + "/cli.err") + " </dev/null";
  CliResult result;
  const int status = std::system(command.c_str());
  // std::system returns a wait status; WEXITSTATUS is meaningful only when WIFEXITED holds.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadText(dir + "/cli.out");
  result.Err = ReadText(dir + "/cli.err");
  // The capture files are removed so dir holds only what the program wrote;
  // UsageErrorsNameTheChoices relies on this to check is_empty.
  std::filesystem::remove(dir + "/cli.out");
  std::filesystem::remove(dir + "/cli.err");
  return result;
}

// The lines of an output, without the "[i/n]  nn%  file" progress lines printed when the output
// is not a terminal.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("[", 0) != 0 || line.find("%  ") == std::string::npos) lines.push_back(line);
  return lines;
}

// The defaults double as the failed-inspection result: an empty Demuxer, zero size, zero seconds
// and no audio.
struct FileSeen {
  std::string Demuxer;
  int Width = 0, Height = 0;
  double Seconds = 0;
  bool Audio = false;
};

FileSeen Inspect(const std::string& file) {
  FileSeen seen;
  AVFormatContext* context = nullptr;
  // An unopenable file returns the defaults, so a Demuxer check fails instead of crashing.
  if (ff::avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return seen;
  if (ff::avformat_find_stream_info(context, nullptr) >= 0) {
    seen.Demuxer = context->iformat->name;
    // Duration is in microseconds, hence the division by 1e6. A non-positive value, including an
    // unknown one, becomes 0.
    seen.Seconds = context->duration > 0 ? context->duration / 1e6 : 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVCodecParameters* par = context->streams[i]->codecpar;
      // When a file has several video streams, the last one's size wins.
      if (par->codec_type == AVMEDIA_TYPE_VIDEO) seen.Width = par->width, seen.Height = par->height;
      seen.Audio |= par->codec_type == AVMEDIA_TYPE_AUDIO;
    }
  }
  // Closed even when stream info failed, since the open itself succeeded.
  ff::avformat_close_input(&context);
  return seen;
}

TEST(ConvertCommand, EveryFileFinishedExitsZeroWithSeveralFilesNames) {
  LoadConversionLibraries();
  TempDir dir;
  const CliResult result = Convert(
      dir.Path(), {"--format", "200", MediaFile("mpeg4_mp3.avi"), MediaFile("tone48k.wav")});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(Lines(result.Out).size(), 2u) << result.Out;
  for (const char* name : {"mpeg4_mp3.mp3", "tone48k.mp3"}) {
    const FileSeen seen = Inspect(dir.File(name));
    EXPECT_EQ(seen.Demuxer, "mp3") << name;
    EXPECT_TRUE(seen.Audio) << name;
  }
}

TEST(ConvertCommand, FailedFilesGetOneLineEachWhileTheOthersConvert) {
  LoadConversionLibraries();
  TempDir dir;
  const std::string notMedia = dir.File("notes.avi");
  std::ofstream(notMedia) << "not a media file\n";
  const std::string missing = dir.File("missing.avi");
  const CliResult result = Convert(
      dir.Path(), {"--format", "200", "--jobs", "2", "--output-dir", "out",
                   MediaFile("mpeg4_mp3.avi"), missing, notMedia, MediaFile("tone48k.wav")});
  // Exit code 1 means some file failed; usage errors give 2 and a fully finished run gives 0.
  EXPECT_EQ(result.ExitCode, 1);
  const std::vector<std::string> errors = Lines(result.Err);
  ASSERT_EQ(errors.size(), 3u) << result.Err;
  EXPECT_NE(errors[0].find(missing), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find(notMedia), std::string::npos) << errors[1];
  EXPECT_EQ(errors[2], "2 finished, 2 failed, 0 stopped");
  EXPECT_EQ(Inspect(dir.File("out/mpeg4_mp3.mp3")).Demuxer, "mp3");
  EXPECT_EQ(Inspect(dir.File("out/tone48k.mp3")).Demuxer, "mp3");
  EXPECT_FALSE(std::filesystem::exists(dir.File("out/missing.mp3")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out/notes.mp3")));
}

TEST(ConvertCommand, OneFileWithChoicesCutAndTheExistingFileRule) {
  LoadConversionLibraries();
  TempDir dir;
  // The cut from 1 s to 2 s should leave about one second, checked to within 0.25 s. The --set
  // value RS=176*144 fixes the frame size.
  const std::vector<std::string> args = {"--format",   "1",     "--set",
                                         "RS=176*144", "--cut", "00:00:01-00:00:02",
                                         "--filter",   "hflip", MediaFile("mpeg4_mp3.avi")};
  CliResult result = Convert(dir.Path(), args);
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  FileSeen seen = Inspect(dir.File("mpeg4_mp3.avi"));
  EXPECT_EQ(seen.Demuxer, "avi");
  EXPECT_EQ(seen.Width, 176);
  EXPECT_EQ(seen.Height, 144);
  EXPECT_NEAR(seen.Seconds, 1.0, 0.25);

  // The default keeps the first file and numbers the new one; overwrite reuses the name.
  result = Convert(dir.Path(), args);
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_TRUE(std::filesystem::exists(dir.File("mpeg4_mp3(New_1).avi")));
  std::vector<std::string> overwrite = args;
  overwrite.insert(overwrite.begin(), {"--if-exists", "overwrite"});
  result = Convert(dir.Path(), overwrite);
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // Overwrite writes over mpeg4_mp3.avi again, so no (New_2) file appears.
  EXPECT_FALSE(std::filesystem::exists(dir.File("mpeg4_mp3(New_2).avi")));
}

TEST(ConvertCommand, UsageErrorsNameTheChoices) {
  TempDir dir;
  struct Case {
    std::vector<std::string> Args;
    const char* Shown;
  };
  // Each case pairs arguments that must fail with exit code 2 and a text the error output must
  // contain, such as the allowed choices or the sheet's own message.
  const Case cases[] = {
      {{"--format", "1", "--set", "VB=999 kbps", MediaFile("mpeg4_mp3.avi")}, "528 kbps(中等质量)"},
      {{"--format", "1", "--set", "XX=1", MediaFile("mpeg4_mp3.avi")}, "VE, VB, RS"},
      {{"--format", "99", MediaFile("mpeg4_mp3.avi")}, "99"},
      {{"--format", "1", "--cut", "00:00:00-00:00:01", MediaFile("mpeg4_mp3.avi"),
        MediaFile("tone48k.wav")},
       "添加多个文件时不能截取视频！"},
      {{"--format", "1", "--cut", "00:00:02-00:00:01", MediaFile("mpeg4_mp3.avi")},
       "截取时间设置错误，不允许起始时间大于等于停止时间！"},
      {{"--format", "200", "--filter", "negate", MediaFile("mpeg4_mp3.avi")}, "视频滤镜"},
  };
  for (const Case& c : cases) {
    const CliResult result = Convert(dir.Path(), c.Args);
    // Traces argument 3 for longer argument lists (the --set value, cut range or filter) and
    // argument 1 otherwise. For example, {"--format", "99", file} traces "99".
    SCOPED_TRACE(c.Args[c.Args.size() > 3 ? 3 : 1]);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Err.find(c.Shown), std::string::npos) << result.Err;
  }
  // No refused command may leave any file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace

// The command line adds its files as the windows do: an output that would replace a source is
// refused, and the source is left as it was.
TEST(ConvertCommand, AnOutputThatWouldReplaceItsSourceIsRefused) {
  LoadConversionLibraries();
  TempDir dir;
  const std::string own = dir.File("own.avi");
  std::filesystem::copy_file(MediaFile("mpeg4_mp3.avi"), own);
  // The size is taken before the run and compared after it, to show the source was not written to.
  const auto size = std::filesystem::file_size(own);
  const CliResult result =
      Convert(dir.Path(), {"--format", "510", "--if-exists", "overwrite", own});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find("would overwrite a source file"), std::string::npos) << result.Err;
  EXPECT_EQ(std::filesystem::file_size(own), size);
}
