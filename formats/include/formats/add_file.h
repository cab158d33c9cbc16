#pragma once
// Adding one source file to a conversion list, the same for the windows and the command line:
// the file is probed, its display aspect decides the output's, the output is named by the
// single-file or several-files rule, and the two task records built from the confirmed sheet are
// handed to the conversion component. An output that would replace a source of the list is
// refused. The front ends differ only in how they ask for the file and show the outcome.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "component/av_probe.h"
#include "component/task_options.h"
#include "formats/output_naming.h"
#include "formats/pending_task.h"
#include "formats/task_records.h"

class TTaskSetup;
class TZIvavuZOV;

namespace formats {

// The files of a list as the disk knows them (device and inode), taken once: whether a name is one
// of them costs one look at the disk, however long the list.
class TSourceFiles {
 public:
  explicit TSourceFiles(const std::vector<std::string>& sources);
  bool Contains(const std::string& name) const;

 private:
  std::set<std::pair<uint64_t, uint64_t>> Files_;
};

struct AddFileRequest {
  std::string Source;
  AddKind Kind = AddKind::SingleFile;
  // The output folder of the several-files rule (a single file takes the sheet's output name).
  std::string OutputFolder;
  ExistingFileChoice Choice = ExistingFileChoice::AutoRename;
  // Names already given to other files of the list: never given twice, whatever Choice says.
  FileExistsPredicate Claimed;
  // The other sources of the list (may be null); no output replaces one of them, nor its own
  // source.
  const std::vector<std::string>* OtherSources = nullptr;
  // Long lists: the names given in the run (used instead of Claimed; the caller takes the name
  // given) and the sources' identities (instead of OtherSources).
  TRunOutputNames* Names = nullptr;
  const TSourceFiles* SourceFiles = nullptr;
};

// Why a file was not added.
enum class AddRefusal {
  None,
  IsFolder,          // the name is a folder
  NoSuchFile,        // nothing of that name
  NotAFile,          // a named pipe, a device or a socket (Detail: what it is, in words)
  NotMedia,          // the probe cannot read it (Detail: the library's reason)
  NoSound,           // a sound format for a source without sound (nothing would be converted)
  OpenFailed,        // the component cannot open it (Detail: its reason)
  OverwritesSource,  // the output would replace a source file (Detail: the output's name)
  OutputRefused,     // the component refuses the output settings (Detail: its reason)
};

// Where the records go: the component at once (AddTask, SetOutputFile) or a task being set up.
class AddFileSink {
 public:
  virtual ~AddFileSink() = default;
  virtual bool OpenInput(const std::string& file, const TInputOptions& input,
                         std::string& error) = 0;
  virtual bool AddOutput(const std::string& name, const TOutputOptions& output,
                         std::string& error) = 0;
};

// A new task of the component; Task is its index after OpenInput. A refused output removes it.
class ComponentAddSink : public AddFileSink {
 public:
  explicit ComponentAddSink(TZIvavuZOV& component) : Component_(component) {}
  bool OpenInput(const std::string& file, const TInputOptions& input, std::string& error) override;
  bool AddOutput(const std::string& name, const TOutputOptions& output,
                 std::string& error) override;
  int Task = -1;

 private:
  TZIvavuZOV& Component_;
};

// A task added with AddTaskLater, set up when its turn approaches.
class SetupAddSink : public AddFileSink {
 public:
  explicit SetupAddSink(TTaskSetup& setup) : Setup_(setup) {}
  bool OpenInput(const std::string& file, const TInputOptions& input, std::string& error) override;
  bool AddOutput(const std::string& name, const TOutputOptions& output,
                 std::string& error) override;

 private:
  TTaskSetup& Setup_;
};

struct AddedFile {
  AddRefusal Refusal = AddRefusal::None;
  std::string Detail;
  TInputOptions Input;
  TOutputOptions Output;
  std::string Name;            // the output file
  std::string UnnumberedName;  // the name before "(New_N)" was appended; empty when none was
  explicit operator bool() const { return Refusal == AddRefusal::None; }
};

// Adds request.Source with the confirmed sheet (its SourceFile is replaced by the source):
// probes with probe (opened and closed here), names the output, builds the records and hands
// them to sink.
AddedFile AddFile(const PendingTask& sheet, const AddFileRequest& request, TAVProbe& probe,
                  AddFileSink& sink);

// The reason as the conversion list shows it ("文件不存在", "无法识别的音频或视频文件！ …").
std::string AddRefusalText(const AddedFile& added);

// True when name is the same file as one of sources (both existing).
bool SameFileAsAny(const std::string& name, const std::vector<std::string>& sources);

}  // namespace formats
