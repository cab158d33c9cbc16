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

TFFmpeg::TFFmpeg(int maxFiles) : TCustomFFmpeg(maxFiles), Probes_(maxFiles) {
  // A task's outputs show under their names only once they passed (output_commit.h).
  WritePartFiles = true;
}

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
  OutputChecks = {};
}

TAVProbe& TFFmpeg::Probe(int inputIndex) {
  if (inputIndex < 0 || inputIndex >= static_cast<int>(Probes_.size())) IndexError(inputIndex);
  std::unique_ptr<TAVProbe>& probe = Probes_[inputIndex];
  if (!probe) probe = std::make_unique<TAVProbe>();
  return *probe;
}

TFFmpegList::TFFmpegList()
    : Unset_(std::make_unique<TFFmpeg>(1)), Ended_(std::make_unique<TFFmpeg>(1)) {
  Ended_->MarkEnded();
}

int TFFmpegList::Add(std::unique_ptr<TTaskEntry> entry) {
  entry->Index = Count();
  if (TFFmpeg* engine = entry->Engine.load()) engine->Entry_ = entry.get();
  Entries_.push_back(std::move(entry));
  return Count() - 1;
}

void TFFmpegList::Delete(int index) {
  if (index < 0 || index >= Count()) IndexError(index);
  Entries_.erase(Entries_.begin() + index);
  for (int i = index; i < Count(); ++i) Entries_[i]->Index = i;
}

void TFFmpegList::Clear() { Entries_.clear(); }

TTaskEntry& TFFmpegList::Entry(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return *Entries_[index];
}

TFFmpeg& TFFmpegList::Items(int index) const {
  const TTaskEntry& entry = Entry(index);
  if (TFFmpeg* engine = entry.Engine.load()) return *engine;
  return entry.Reported ? *Ended_ : *Unset_;
}

int TFFmpegList::IndexOfEntry(const TTaskEntry* entry) const {
  if (!entry || entry->Index < 0 || entry->Index >= Count()) return -1;
  return Entries_[entry->Index].get() == entry ? entry->Index : -1;
}

int TFFmpegList::IndexOf(const TCustomFFmpeg* task) const {
  // A sender of another list (one cleared from inside its end report) has no index here.
  const auto* engine = dynamic_cast<const TFFmpeg*>(task);
  return engine ? IndexOfEntry(engine->Entry_) : -1;
}

void TFFmpegList::PauseAll() {
  for (auto& entry : Entries_)
    if (TFFmpeg* engine = entry->Engine.load()) engine->Pause();
}

void TFFmpegList::ResumeAll() {
  for (auto& entry : Entries_)
    if (TFFmpeg* engine = entry->Engine.load()) engine->Resume();
}

void TFFmpegList::StopAll(bool wait) {
  for (auto& entry : Entries_)
    if (TFFmpeg* engine = entry->Engine.load()) engine->Stop(wait);
}

void TFFmpegList::SetPreview(bool value) {
  for (auto& entry : Entries_)
    if (TFFmpeg* engine = entry->Engine.load()) engine->SetPreviewFlag(1, value);
}

void TFFmpegList::SetPreviewBitmap(bool value) {
  for (auto& entry : Entries_)
    if (TFFmpeg* engine = entry->Engine.load()) engine->SetPreviewFlag(2, value);
}
