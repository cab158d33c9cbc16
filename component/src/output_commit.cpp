/*
 * Decides what becomes of a task's outputs, which are written under part names while it runs.
 * After a finished run without error, each part moves to its own name, unless PicturesLost first
 * marks the task as failed. A run stopped without error can keep parts that hold data, and pass
 * the decode check when verify is set, under numbered "unfinished" names. Every other part is
 * deleted. The task's OutputChecks supply the stream kinds and lengths these checks use.
 */
#include "component/output_commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "component/output_check.h"
#include "component/zivavuzov.h"
#include "media/log_router.h"
#include "media/part_file.h"
#include "media/wide_name.h"
#include "platform/files.h"

namespace {

// Upper bound on numbered unfinished names, shared by KeepUnfinished and LatestUnfinishedOutput.
constexpr int kUnfinishedNames = 100;

// What a stopped output must hold to be kept: the kinds of stream it was made with, whatever
// its length.
TOutputExpectation PartialExpectation(const TFFmpeg& task, const std::string& fileName) {
  // Duration stays at its default, so only the stream kinds are checked; if several checks share
  // the name, the last one wins.
  TOutputExpectation partial;
  for (const auto& [name, expected] : task.OutputChecks) {
    if (name != fileName) continue;
    partial.Video = expected.Video;
    partial.Audio = expected.Audio;
  }
  return partial;
}

bool Playable(const TFFmpeg& task, const TCustomFFmpeg::TPartFile& part, bool verify) {
  struct stat info;
  // A missing or empty part is never kept, even when verify is false.
  if (lstat(LocalFilePath(part.PartName).c_str(), &info) != 0 || info.st_size <= 0) return false;
  if (!verify) return true;
  try {
    return VerifyOutputFile(part.PartName, PartialExpectation(task, part.FileName)).empty();
  } catch (const std::exception&) {
    return false;
  }
}

void Remove(const TCustomFFmpeg::TPartFile& part) {
  ::unlink(LocalFilePath(part.PartName).c_str());
}

// A stopped output under the first free unfinished name; false when none could be taken.
bool KeepUnfinished(TFFmpeg& task, const TCustomFFmpeg::TPartFile& part) {
  for (int n = 1; n <= kUnfinishedNames; ++n) {
    const std::string kept = UnfinishedOutputName(part.FileName, n);
    const std::string reason =
        media::MovePartFile(LocalFilePath(part.PartName), LocalFilePath(kept), false);
    if (reason.empty()) {
      LogText(llInfo, part.FileName + ": 转换被停止，已完成的部分保存为 " + kept,
              static_cast<TCustomFFmpeg*>(&task));
      return true;
    }
    // A move can only fail for a taken name if that name exists; otherwise later numbers would
    // fail the same way, so the search stops.
    if (!platform::WideFileExists(kept) && !platform::WideDirectoryExists(kept)) break;
  }
  return false;
}

// A video output made of a source whose pictures could not be read (a truncated file that holds
// a picture or two and the sound): empty, or the reason it fails. Copied pictures are not
// counted: a copy has no decoded ones.
std::string PicturesLost(const TFFmpeg& task) {
  constexpr int64_t kSecond = 1000000;
  const int pictures = task.DecodedPictures();
  // Only one or two decoded pictures point to a source whose pictures were lost; none means a copy
  // or no video.
  if (pictures < 1 || pictures > 2) return {};
  for (const auto& [name, expected] : task.OutputChecks) {
    const int64_t length = std::max(expected.Duration, task.InputDataLength);
    if (expected.Video && length > 2 * kSecond)
      return "源文件的视频画面无法读取（只读到 " + std::to_string(pictures) +
             " 幅画面），不能转换为视频格式；可以选择音频格式";
  }
  return {};
}

}  // namespace

std::string WrittenOutputName(const TFFmpeg& task, const std::string& fileName) {
  for (const TCustomFFmpeg::TPartFile& part : task.PartFiles)
    if (part.FileName == fileName) return part.PartName;
  return fileName;
}

// For example, "/v/clip.mp4" with number 1 gives "/v/clip(未完成).mp4", and with 3 gives
// "/v/clip(未完成_3).mp4".
std::string UnfinishedOutputName(const std::string& fileName, int number) {
  const std::string folder = platform::ExtractFilePathW(fileName);
  const std::string name = platform::ExtractFileNameW(fileName);
  const std::string ext = platform::ExtractFileExtW(name);
  const std::string stem = name.substr(0, name.size() - ext.size());
  const std::string mark = number <= 1 ? "(未完成)" : "(未完成_" + std::to_string(number) + ")";
  return folder + stem + mark + ext;
}

std::string LatestUnfinishedOutput(const std::string& fileName) {
  std::string latest;
  for (int n = 1; n <= kUnfinishedNames; ++n) {
    const std::string name = UnfinishedOutputName(fileName, n);
    // Stops at the first missing number, so names after a gap are not found.
    if (!platform::WideFileExists(name)) break;
    latest = name;
  }
  return latest;
}

void CommitTaskOutputs(TFFmpeg& task, bool verify, bool keepStopped) {
  std::vector<TCustomFFmpeg::TPartFile> parts;
  // Taking the list empties task.PartFiles, so a second call handles nothing and WrittenOutputName
  // then returns final names.
  parts.swap(task.PartFiles);
  if (verify && task.Finished && !task.ErrorOccurred) {
    if (std::string reason = PicturesLost(task); !reason.empty()) {
      task.ErrorOccurred = true;
      task.ErrorText = reason;
      LogText(llQuiet, reason, static_cast<TCustomFFmpeg*>(&task));
    }
  }
  const bool passed = task.Finished && !task.ErrorOccurred;
  // A run that ended with an error keeps none of its parts.
  const bool stopped = keepStopped && !task.Finished && !task.ErrorOccurred;
  for (const TCustomFFmpeg::TPartFile& part : parts) {
    if (passed) {
      const std::string reason = media::MovePartFile(
          LocalFilePath(part.PartName), LocalFilePath(part.FileName), part.ReplaceExisting);
      if (reason.empty()) continue;
      // passed was fixed before the loop, so later parts still move; this one is deleted below.
      task.ErrorOccurred = true;
      task.ErrorText = "无法保存输出文件 " + part.FileName + ": " + reason;
      LogText(llQuiet, task.ErrorText, static_cast<TCustomFFmpeg*>(&task));
    } else if (stopped && Playable(task, part, verify) && KeepUnfinished(task, part)) {
      continue;
    }
    Remove(part);
  }
}
