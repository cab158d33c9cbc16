// One task of the conversion component, and the owning task list.
#include <cstdio>
#include <stdexcept>

#include "component/zivavuzov.h"

namespace {

[[noreturn]] void IndexError(int index) {
  char text[64];
  std::snprintf(text, sizeof text, "List index out of bounds (%d)", index);
  throw std::out_of_range(text);
}

}  // namespace

TFFmpeg::TFFmpeg(int maxFiles) : TCustomFFmpeg(maxFiles), Probes_(maxFiles) {}

TFFmpeg::~TFFmpeg() {
  // The probes only look at the inputs: they go first, then the run is ended before the base
  // class closes the files.
  Probes_.clear();
  RequestStop(true);
}

void TFFmpeg::InputsClosing() {
  // The run closes the inputs on its own thread: the probes attached to them close first, so a
  // probe read after the run reports "file not loaded." instead of reading freed contexts.
  for (std::unique_ptr<TAVProbe>& probe : Probes_)
    if (probe) probe->Close();
}

void TFFmpeg::ReleaseRunState() {
  FreeToolOptionSets();
  Opt = TRunOptions{};
  SetupRoutine = nullptr;
  OutputChecks = {};
}

TAVProbe& TFFmpeg::Probe(int inputIndex) {
  if (inputIndex < 0 || inputIndex >= static_cast<int>(Probes_.size())) IndexError(inputIndex);
  std::unique_ptr<TAVProbe>& probe = Probes_[inputIndex];
  if (!probe) probe = std::make_unique<TAVProbe>();
  return *probe;
}

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  Places_[task.get()] = Count();
  Tasks_.push_back(std::move(task));
  return Count() - 1;
}

void TFFmpegList::Delete(int index) {
  if (index < 0 || index >= Count()) IndexError(index);
  Places_.erase(Tasks_[index].get());
  Tasks_.erase(Tasks_.begin() + index);
  for (int i = index; i < Count(); ++i) Places_[Tasks_[i].get()] = i;
}

void TFFmpegList::Clear() {
  Places_.clear();
  Tasks_.clear();
}

TFFmpeg& TFFmpegList::Items(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return *Tasks_[index];
}

int TFFmpegList::IndexOf(const TCustomFFmpeg* task) const {
  // By address only: a sender may be a task freed since.
  const auto place = Places_.find(task);
  return place == Places_.end() ? -1 : place->second;
}

void TFFmpegList::PauseAll() {
  for (auto& task : Tasks_) task->Pause();
}

void TFFmpegList::ResumeAll() {
  for (auto& task : Tasks_) task->Resume();
}

void TFFmpegList::StopAll(bool wait) {
  for (auto& task : Tasks_) task->Stop(wait);
}

void TFFmpegList::SetPreview(bool value) {
  for (auto& task : Tasks_) task->SetPreviewFlag(1, value);
}

void TFFmpegList::SetPreviewBitmap(bool value) {
  for (auto& task : Tasks_) task->SetPreviewFlag(2, value);
}
