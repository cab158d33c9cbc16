#include "formats/add_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "component/zivavuzov.h"
#include "media/lib_error.h"
#include "media/source_check.h"
#include "platform/files.h"

namespace formats {

bool ComponentAddSink::OpenInput(const std::string& file, const TInputOptions& input,
                                 std::string& error) {
  Task = Component_.AddTask(file, &input);
  if (Task >= 0) return true;
  error = Component_.LastErrMsg();
  return false;
}

bool ComponentAddSink::AddOutput(const std::string& name, const TOutputOptions& output,
                                 std::string& error) {
  if (Component_.SetOutputFile(Task, name, &output)) return true;
  error = Component_.LastErrMsg();
  Component_.RemoveTask(Task);
  Task = -1;
  return false;
}

bool SetupAddSink::OpenInput(const std::string& file, const TInputOptions& input,
                             std::string& error) {
  if (Setup_.OpenInput(file, &input)) return true;
  error = Setup_.LastErrMsg();
  return false;
}

bool SetupAddSink::AddOutput(const std::string& name, const TOutputOptions& output,
                             std::string& error) {
  if (Setup_.AddOutput(name, &output)) return true;
  error = Setup_.LastErrMsg();
  return false;
}

TSourceFiles::TSourceFiles(const std::vector<std::string>& sources) {
  for (const std::string& source : sources)
    if (struct stat info; stat(source.c_str(), &info) == 0)
      Files_.emplace(info.st_dev, info.st_ino);
}

bool TSourceFiles::Contains(const std::string& name) const {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && Files_.count({info.st_dev, info.st_ino}) > 0;
}

bool SameFileAsAny(const std::string& name, const std::vector<std::string>& sources) {
  return std::any_of(sources.begin(), sources.end(), [&](const std::string& source) {
    std::error_code ignored;
    return std::filesystem::equivalent(name, source, ignored);
  });
}

AddedFile AddFile(const PendingTask& sheet, const AddFileRequest& request, TAVProbe& probe,
                  AddFileSink& sink) {
  AddedFile added;
  const auto refuse = [&](AddRefusal why, std::string detail) {
    added.Refusal = why;
    added.Detail = std::move(detail);
    return added;
  };
  const std::string& source = request.Source;
  if (platform::WideDirectoryExists(source)) return refuse(AddRefusal::IsFolder, {});
  if (!platform::WideFileExists(source)) return refuse(AddRefusal::NoSuchFile, {});
  // Before the probe: opening a pipe or a device may wait for good.
  if (std::string why = NotAFileReason(source); !why.empty())
    return refuse(AddRefusal::NotAFile, std::move(why));

  PendingTask task = sheet;
  task.SourceFile = source;
  added.Input = BuildInputOptions(task);

  // The aspect this file's output gets when the sheet keeps the frame size (one sheet serves a
  // whole batch, so it is decided per file).
  const bool opened =
      probe.Open(source, added.Input.FileFormat.empty() ? nullptr : added.Input.FileFormat.c_str());
  const std::string probeError = probe.LastErrMsg();
  const bool machineFault = !opened && IsMachineFault(probe.LastErrorCode());
  const std::optional<double> sourceAspect =
      opened && probe.FirstVideoStream() >= 0
          ? DisplayAspectOf(probe.GetVideoStreamInfo(probe.FirstVideoStream()))
          : std::nullopt;
  const bool hasSound = opened && probe.AudioStreamCount() > 0;
  probe.Close();
  // Too many open files, no memory: the file is not to blame.
  if (!opened)
    return refuse(machineFault ? AddRefusal::OpenFailed : AddRefusal::NotMedia, probeError);
  // Else the run fails at its start with "Output file #0 does not contain any stream".
  if (task.AudioOnly && !hasSound) return refuse(AddRefusal::NoSound, {});

  // Names given to other files of the list count as taken, so two files never write one. With
  // "直接覆盖该文件" only they do; files on disk are overwritten as the user chose.
  const bool rename = request.Choice == ExistingFileChoice::AutoRename;
  const FileExistsPredicate taken = [&](const std::string& name) {
    return (request.Claimed && request.Claimed(name)) || (rename && platform::WideNameTaken(name));
  };
  const FileExistsPredicate never = [](const std::string&) { return false; };
  const auto autoRename = ExistingFileChoice::AutoRename;
  std::string proposed;
  if (request.Names) {
    // The run's names: one look into them and at most one at the disk per candidate.
    proposed = request.Kind == AddKind::SingleFile
                   ? task.OutputFile
                   : SeveralFilesOutputName(request.OutputFolder, source, task.OutputFile,
                                            autoRename, never);
    added.Name = request.Names->Unique(proposed, autoRename, rename);
  } else if (request.Kind == AddKind::SingleFile) {
    proposed = task.OutputFile;
    added.Name = SingleFileOutputName(proposed, autoRename, taken);
  } else {
    proposed =
        SeveralFilesOutputName(request.OutputFolder, source, task.OutputFile, autoRename, never);
    added.Name =
        SeveralFilesOutputName(request.OutputFolder, source, task.OutputFile, autoRename, taken);
  }
  added.UnnumberedName = added.Name == proposed ? std::string() : proposed;

  // No output replaces a file it or another file of the list is read from.
  if (SameFileAsAny(added.Name, {source}) ||
      (request.SourceFiles
           ? request.SourceFiles->Contains(added.Name)
           : request.OtherSources && SameFileAsAny(added.Name, *request.OtherSources)))
    return refuse(AddRefusal::OverwritesSource, added.Name);

  std::string error;
  if (!sink.OpenInput(source, added.Input, error)) return refuse(AddRefusal::OpenFailed, error);
  added.Output = BuildOutputOptions(task, added.Name, request.Kind, sourceAspect);
  if (!sink.AddOutput(added.Name, added.Output, error))
    return refuse(AddRefusal::OutputRefused, error);
  return added;
}

std::string AddRefusalText(const AddedFile& added) {
  switch (added.Refusal) {
    case AddRefusal::None:
      return {};
    case AddRefusal::IsFolder:
      return "这是一个文件夹，不是文件";
    case AddRefusal::NoSuchFile:
      return "文件不存在";
    case AddRefusal::NotAFile:
      return added.Detail;
    case AddRefusal::NotMedia:
      return "无法识别的音频或视频文件！" +
             (added.Detail.empty() ? std::string() : " (" + added.Detail + ")");
    case AddRefusal::NoSound:
      return "源文件没有声音，不能转换为音频格式";
    case AddRefusal::OpenFailed:
      return "打开文件失败: " + added.Detail;
    case AddRefusal::OverwritesSource:
      return "输出文件会覆盖源文件: " + added.Detail;
    case AddRefusal::OutputRefused:
      return "不能进行正常转换: " + added.Detail;
  }
  return {};
}

}  // namespace formats
