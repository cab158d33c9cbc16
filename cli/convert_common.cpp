/*
 * Turns the command-line choices of the converting commands into a confirmed task, and holds the
 * helpers those commands share. ResolveSheet checks the format code and fills a fresh option sheet
 * with its defaults. It then applies each --set (matched to a sheet item by MatchSheetItem), each
 * --filter and the --cut boxes, in that order, before Confirm. Any refusal along the way becomes a
 * UsageError. JobErrorLines keeps the last error lines of each logging thread until a job's end
 * message moves them under that job for a single Take. ExpandFolders replaces folder arguments
 * with the media files found under them.
 */
#include "convert_common.h"

#include <sys/types.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

#include "formats/catalogue.h"
#include "formats/folder_tree.h"
#include "formats/open_filter.h"
#include "formats/option_resolution.h"
#include "formats/sheet_model.h"
#include "media/loader.h"
#include "platform/files.h"

namespace {

// A linear search of the role table by code; a code that matches no entry gives nullopt, which
// ResolveSheet turns into a usage error.
std::optional<formats::SheetRole> RoleOf(const std::string& code) {
  for (const formats::SheetRoleInfo& info : formats::SheetRoles())
    if (code == info.Code) return info.Role;
  return std::nullopt;
}

// Joins the codes in table order; the separator is skipped only before the first code, giving "VE,
// VB, …" for the --set error message.
std::string RoleCodes() {
  std::string codes;
  for (const formats::SheetRoleInfo& info : formats::SheetRoles())
    codes += (codes.empty() ? "" : ", ") + std::string(info.Code);
  return codes;
}

// The number a label starts with ("1000" of "1000 kbps (很高质量)"), empty when none.
std::string LeadingNumber(std::string_view label) {
  // Takes digits, and dots after the first character: "1000 kbps" gives "1000" and "2.5 Mbit"
  // gives "2.5", while ".5 x" gives empty because a leading dot is not accepted.
  size_t end = 0;
  while (end < label.size() &&
         (std::isdigit(static_cast<unsigned char>(label[end])) || (end > 0 && label[end] == '.')))
    ++end;
  return std::string(label.substr(0, end));
}

// A --set value as the item it names: the exact label, else the item whose leading number it is,
// else the one label it begins. Anything else is a usage error that lists the candidates.
std::string MatchSheetItem(const formats::OptionSheet& sheet, formats::SheetRole role,
                           const std::string& code, const std::string& value) {
  const auto items = sheet.Items(role);
  // The value then goes to Choose unmatched.
  if (!sheet.Enabled(role) || items.empty()) return value;  // the sheet says why
  std::vector<std::string> byNumber, byPrefix;
  for (const char* item : items) {
    const std::string_view label(item);
    // An exact label wins at once, even when earlier items already matched by number or prefix.
    if (label == value) return value;
    // An empty value skips number and prefix matching, since every label starts with it; it ends
    // in the unknown branch that lists every item.
    if (!value.empty() && LeadingNumber(label) == value) byNumber.emplace_back(label);
    if (!value.empty() && label.substr(0, value.size()) == value) byPrefix.emplace_back(label);
  }
  // A unique number match wins even when the prefix matches more items. For example, value "1000"
  // with items "1000 kbps" and "10000 kbps" matches both by prefix, but only the first by number,
  // so that one is chosen.
  if (byNumber.size() == 1) return byNumber.front();
  if (byNumber.empty() && byPrefix.size() == 1) return byPrefix.front();
  // Several number matches, or several prefix matches with no number match, are ambiguous and list
  // only those; no match at all lists the whole list.
  std::vector<std::string> candidates = !byNumber.empty() ? byNumber : byPrefix;
  const bool ambiguous = !candidates.empty();
  if (!ambiguous)
    for (const char* item : items) candidates.emplace_back(item);
  std::string text = std::string(ambiguous ? "ambiguous " : "unknown ") + code + " value \"" +
                     value + "\"; " + (ambiguous ? "it matches:" : "the items are:");
  for (const std::string& candidate : candidates) text += "\n    " + candidate;
  throw UsageError{text};
}

// "HH:MM:SS-HH:MM:SS" into the six cut boxes (hours, minutes, seconds of start, then of stop).
std::vector<std::string> CutBoxes(const std::string& text) {
  // Starts with one empty box; each ':' or '-' closes the current box and opens the next. A
  // separator after an empty box, or a '-' not after exactly two colons, stops reading so the
  // check below fails. Box contents are not checked here; each goes to SetCutBox.
  std::vector<std::string> boxes(1);
  size_t colons = 0, dashes = 0;
  for (const char c : text) {
    if (c == ':' || c == '-') {
      (c == ':' ? colons : dashes) += 1;
      if (boxes.back().empty() || (c == '-' && colons != 2)) break;
      boxes.emplace_back();
    } else {
      boxes.back() += c;
    }
  }
  // "01:02:03-04:05:06" passes with six boxes, four colons and one dash. An extra ":07" gives
  // seven boxes and five colons, and "1:2-3:4:5:6" stops at the dash with two boxes.
  if (boxes.size() != 6 || boxes.back().empty() || colons != 4 || dashes != 1)
    throw UsageError{"--cut expects HH:MM:SS-HH:MM:SS, got \"" + text + "\""};
  return boxes;
}

}  // namespace

void AddSheetOptions(CLI::App& command, SheetChoices& choices) {
  // TakeAll keeps every --set and --filter occurrence in command-line order, one value each;
  // ResolveSheet applies them in that order.
  command.add_option("--format", choices.Format, "Format code (see: voderave-cli formats)")
      ->required();
  command
      .add_option("--set", choices.Sets,
                  "ROLE=LABEL: pick an item of a sheet list; ROLE is VE, VB, RS, FR, AE, AB, "
                  "SR, CH, AS or VOL (repeatable, applied in order)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command.add_option("--filter", choices.Filters, "hflip, vflip or negate (repeatable)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

formats::PendingTask ResolveSheet(const SheetChoices& args, const std::string& source, bool single,
                                  const std::string& outputDir,
                                  std::optional<int64_t> sourceDuration) {
  using namespace formats;
  // Both the catalogue entry and the format row must exist; a code with only one of them is
  // refused too.
  if (!FindCatalogueEntry(args.Format) || !FindFormatRow(args.Format))
    throw UsageError{"unknown format code " + std::to_string(args.Format) +
                     " (voderave-cli formats lists the codes)"};
  PendingTask task;
  // The task is reset, then given its format and source before the sheet is prepared and filled
  // with it.
  ResetPendingTask(task);
  task.FormatType = args.Format;
  task.SourceFile = source;
  OptionSheet sheet;
  // PrepareForAdd(single) comes before Fill, so the fill is for one file or for several.
  sheet.PrepareForAdd(single);
  sheet.Fill(task, outputDir, sourceDuration);

  for (const std::string& set : args.Sets) {
    // The split is at the first '=', so a label may itself contain '='. For example, "VB=1000"
    // gives role VB and value "1000", while "VB" alone is refused.
    const auto equals = set.find('=');
    const auto role = RoleOf(set.substr(0, equals));
    if (equals == std::string::npos || !role)
      throw UsageError{"--set expects ROLE=LABEL with ROLE one of " + RoleCodes() + ", got \"" +
                       set + "\""};
    const std::string label =
        MatchSheetItem(sheet, *role, set.substr(0, equals), set.substr(equals + 1));
    // Each Choose sees the sheet as the earlier --set values left it; a later --set of the same
    // role replaces the earlier pick.
    if (const SheetError error = sheet.Choose(*role, label))
      throw UsageError{"--set " + set + ": " + *error};
  }
  for (const std::string& filter : args.Filters) {
    // The count of names means "not found"; a match replaces it with the name's index, which
    // SetFilter takes as the filter box.
    size_t box = std::size(kFilterNames);
    for (size_t i = 0; i < std::size(kFilterNames); ++i)
      if (filter == kFilterNames[i]) box = i;
    if (box == std::size(kFilterNames))
      throw UsageError{"--filter expects hflip, vflip or negate, got \"" + filter + "\""};
    if (const SheetError error = sheet.SetFilter(box, true))
      throw UsageError{"--filter " + filter + ": " + *error};
  }
  // The cut is enabled before its boxes are set, and the boxes go in order as CutBox values 0 to
  // 5.
  if (!args.Cut.empty()) {
    if (const SheetError error = sheet.SetCutEnabled(true)) throw UsageError{"--cut: " + *error};
    const std::vector<std::string> boxes = CutBoxes(args.Cut);
    for (size_t i = 0; i < boxes.size(); ++i)
      if (const SheetError error = sheet.SetCutBox(static_cast<CutBox>(i), boxes[i]))
        throw UsageError{"--cut " + args.Cut + ": " + *error};
  }
  // Confirm runs last, against the task, after every choice; its error is a usage error too.
  if (const SheetError error = sheet.Confirm(task)) throw UsageError{*error};
  return task;
}

int JobCount(const std::string& text) {
  // hardware_concurrency may report 0, so at least one job is used.
  if (text == "auto") return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Only one or two digits are accepted, so stoi cannot overflow. "00" gives 0 and is refused by
  // the range check, and "064" is refused for its length.
  if (!text.empty() && text.size() <= 2 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    const int jobs = std::stoi(text);
    if (jobs >= 1 && jobs <= 64) return jobs;
  }
  throw UsageError{"--jobs expects a number from 1 to 64 or auto, got \"" + text + "\""};
}

bool LoadConversionSet() {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  // Looks for the libraries in the LibAV folder beside the program; a failure is printed with an
  // "error: " prefix.
  loader.SetLibraryPath(platform::ExeDirW() + "LibAV");
  if (loader.LoadLibs(ConversionLibraries)) return true;
  std::fprintf(stderr, "error: %s\n", loader.GetLastErrMsg().c_str());
  return false;
}

std::string RefusalText(const formats::AddedFile& added) {
  // Three refusals get command-line wording; every other refusal falls back to AddRefusalText.
  // OverwritesSource names the output from Detail.
  switch (added.Refusal) {
    case formats::AddRefusal::IsFolder:
      return "is a folder, not a file";
    case formats::AddRefusal::NoSuchFile:
      return "no such file";
    case formats::AddRefusal::OverwritesSource:
      return "the output " + added.Detail + " would overwrite a source file";
    default:
      return formats::AddRefusalText(added);
  }
}

void JobErrorLines::Log(void* sender, unsigned threadId, TLogLevel level, const std::string& msg) {
  // The end message is tested first, so it is never stored as a line itself.
  if (level == llQuiet) {
    // A job's own end message: the error lines of its thread belong to that job.
    const auto lines = ByThread_.find(threadId);
    // An end message with no lines queued for its thread does nothing.
    if (lines == ByThread_.end()) return;
    // A null sender discards the thread's lines; assign replaces any lines already kept for the
    // same sender.
    if (sender) ByJob_[sender].assign(lines->second.begin(), lines->second.end());
    ByThread_.erase(lines);
    return;
  }
  // Only levels at or below llError in the level order are kept, and only the last five per
  // thread: a sixth line drops the oldest.
  if (level <= llError) {
    std::deque<std::string>& lines = ByThread_[threadId];
    lines.push_back(msg);
    if (lines.size() > 5) lines.pop_front();
  }
}

std::vector<std::string> JobErrorLines::Take(const TCustomFFmpeg* job) {
  // The log router names a job by its engine.
  const auto found = ByJob_.find(static_cast<const void*>(job));
  if (found == ByJob_.end()) return {};
  // The lines are moved out and the entry erased, so a second Take for the same job gives an empty
  // list.
  std::vector<std::string> lines = std::move(found->second);
  ByJob_.erase(found);
  return lines;
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& sources,
                                       std::map<std::string, std::string>& roots, bool followLinks,
                                       int& unreadable) {
  // The open filter's patterns are fetched once for all sources.
  const std::vector<std::string> patterns = formats::SupportedFilePatterns();
  std::vector<std::string> files;
  for (const std::string& source : sources) {
    // Anything that is not a folder, including a path that does not exist, passes through
    // unchanged and in its place.
    if (!platform::WideDirectoryExists(source)) {
      files.push_back(source);
      continue;
    }
    const formats::FolderFiles found = formats::FindMediaFiles(
        source, patterns,
        followLinks ? formats::TreeLinks::Follow : formats::TreeLinks::StayInside);
    for (const std::string& problem : found.Unreadable)
      std::fprintf(stderr, "error: cannot read the folder %s\n", problem.c_str());
    // unreadable is added to, not reset, so the caller sets its start value.
    unreadable += static_cast<int>(found.Unreadable.size());
    for (const std::string& link : found.LeftOut)
      std::fprintf(stderr, "note: not followed, leads out of the folder (--follow-links): %s\n",
                   link.c_str());
    if (found.Files.empty())
      std::fprintf(stderr, "note: no media files under %s\n", source.c_str());
    for (const std::string& file : found.Files) {
      files.push_back(file);
      // emplace keeps the first folder when the same file is found under two sources.
      roots.emplace(file, source);
    }
  }
  return files;
}
