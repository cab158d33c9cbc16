#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "component/zivavuzov.h"
#include "media/log_router.h"
#include "output_probe.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string Refusal;  // AddTask/SetOutputFile's message when the file was refused
  bool Ran = false;
  TTerminateInfo End;
  std::string Output;
};

// Converts the files one after another in one run (inline), as the list does with its rows;
// files refused when added are reported and left out, the rest run.
std::vector<Outcome> ConvertBatch(const std::vector<std::string>& files,
                                  const std::string& folder) {
  TZIvavuZOV component;
  component.TriggerEventInMainThread = false;
  std::vector<Outcome> outcomes(files.size());
  std::map<int, size_t> taskOf;
  for (size_t i = 0; i < files.size(); ++i) {
    TInputOptions in;
    InitInputOptions(in);
    const int task = component.AddTask(files[i], &in);
    if (task < 0) {
      outcomes[i].Refusal = component.LastErrMsg();
      continue;
    }
    TOutputOptions out;
    InitOutputOptions(out);
    out.VideoCodec = "mpeg4";
    out.FrameSize = "160x120";
    out.AudioCodec = "mp2";
    out.AudioSampleRate = 44100;
    outcomes[i].Output = folder + "/out" + std::to_string(i) + ".avi";
    if (!component.SetOutputFile(task, outcomes[i].Output, &out)) {
      outcomes[i].Refusal = component.LastErrMsg();
      component.RemoveTask(task);
      continue;
    }
    taskOf[task] = i;
  }
  // Task indexes shift when a refused task is removed: map them by order.
  std::vector<size_t> order;
  for (const auto& [task, i] : taskOf) order.push_back(i);
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) {
    if (info.TaskIndex < 0 || static_cast<size_t>(info.TaskIndex) >= order.size()) return;
    Outcome& o = outcomes[order[static_cast<size_t>(info.TaskIndex)]];
    o.Ran = true;
    o.End = info;
  };
  component.StartTask(0);
  return outcomes;
}

void ExpectNoEmptyFiles(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_GT(entry.file_size(), 0u) << entry.path() << " was left empty";
}

class HostileBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadConversionLibraries();
    TFFLogger::Get().TriggerEventInMainThread = false;
  }
  TempDir dir_;
};

TEST_F(HostileBatchTest, BadFilesGetAClearErrorAndTheGoodOnesConvert) {
  const std::string hostile = MediaDir() + "/hostile/";
  const std::vector<std::string> files = {
      MediaFile("mpeg4_mp3.avi"),   hostile + "truncated_10.mp4", hostile + "truncated_50.avi",
      hostile + "truncated_90.mp4", hostile + "bitflipped.avi",   hostile + "empty.mp4",
      hostile + "text.mp4",         hostile + "huge_size.wav",    hostile + "index_past_end.avi",
      MediaFile("h264_aac.mp4"),
  };
  const std::vector<Outcome> outcomes = ConvertBatch(files, dir_.Path());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const Outcome& o = outcomes[i];
    if (!o.Refusal.empty()) continue;  // refused with its reason when added
    ASSERT_TRUE(o.Ran) << "neither refused nor run";
    if (o.End.ErrorOccurred) {
      EXPECT_FALSE(o.End.ErrorText.empty());
    } else {
      // Whatever a damaged file still held converts into a file that opens.
      EXPECT_TRUE(o.End.Finished);
      EXPECT_TRUE(fs::exists(o.Output) && fs::file_size(o.Output) > 0);
    }
  }
  for (size_t good : {size_t{0}, files.size() - 1}) {
    EXPECT_TRUE(outcomes[good].Refusal.empty()) << outcomes[good].Refusal;
    EXPECT_TRUE(outcomes[good].Ran && outcomes[good].End.Finished &&
                !outcomes[good].End.ErrorOccurred)
        << files[good] << ": " << outcomes[good].End.ErrorText;
    const outputprobe::TFileSummary summary = outputprobe::SummariseFile(outcomes[good].Output);
    EXPECT_TRUE(summary.Opened);
    EXPECT_NEAR(summary.Duration, 3.0, 0.2) << files[good];
  }
  for (const char* empty : {"empty.mp4", "text.mp4"}) {
    const auto it = std::find(files.begin(), files.end(), hostile + empty);
    const Outcome& o = outcomes[static_cast<size_t>(it - files.begin())];
    EXPECT_TRUE(!o.Refusal.empty() || o.End.ErrorOccurred) << empty << " was not refused";
  }
  ExpectNoEmptyFiles(dir_.Path());
}

// A read-only folder (a file system mounted read-only, which even root cannot write): the file
// is refused or ends with the system's reason, and the next file of the batch converts.
TEST_F(HostileBatchTest, ReadOnlyFolderIsReportedAndTheNextFileGoesOn) {
  const std::string locked = dir_.File("locked");
  fs::create_directory(locked);
  if (::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a read-only file system here";
  const std::vector<Outcome> outcomes = ConvertBatch({MediaFile("tone48k.wav")}, locked);
  const std::vector<Outcome> next = ConvertBatch({MediaFile("tone48k.wav")}, dir_.Path());
  ::umount(locked.c_str());
  const std::string text = outcomes[0].Refusal + outcomes[0].End.ErrorText;
  EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
  EXPECT_TRUE(next[0].End.Finished && !next[0].End.ErrorOccurred) << next[0].End.ErrorText;
}

// A folder on a file system that is almost full: the conversion ends with a clear message and
// no empty file is left; the next file (written elsewhere) converts.
TEST_F(HostileBatchTest, FullDiskEndsWithAMessage) {
  const std::string small = dir_.File("small");
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=48k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  const std::vector<Outcome> full = ConvertBatch({MediaFile("pal_mpeg2.mpg")}, small);
  const std::vector<Outcome> next = ConvertBatch({MediaFile("tone48k.wav")}, dir_.Path());
  ExpectNoEmptyFiles(small);
  ::umount(small.c_str());
  EXPECT_TRUE(!full[0].Refusal.empty() || full[0].End.ErrorOccurred);
  const std::string text = full[0].Refusal + full[0].End.ErrorText;
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  EXPECT_TRUE(next[0].End.Finished && !next[0].End.ErrorOccurred) << next[0].End.ErrorText;
}

// An output name planted as a link to a device (/dev/full, where every write fails): nothing is
// written through a link, the file ends with the reason and the next file converts.
TEST_F(HostileBatchTest, AnOutputLinkedToADeviceIsNotWrittenThrough) {
  const std::string full = dir_.File("full");
  fs::create_directory(full);
  fs::create_symlink("/dev/full", full + "/out0.avi");
  const std::vector<Outcome> outcomes = ConvertBatch({MediaFile("pal_mpeg2.mpg")}, full);
  const std::vector<Outcome> next = ConvertBatch({MediaFile("tone48k.wav")}, dir_.Path());
  EXPECT_TRUE(!outcomes[0].Refusal.empty() || outcomes[0].End.ErrorOccurred);
  const std::string text = outcomes[0].Refusal + outcomes[0].End.ErrorText;
  EXPECT_NE(text.find("is a symbolic link"), std::string::npos) << text;
  EXPECT_TRUE(fs::is_symlink(full + "/out0.avi"));
  EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1);
  EXPECT_TRUE(next[0].End.Finished && !next[0].End.ErrorOccurred) << next[0].End.ErrorText;
}

}  // namespace
