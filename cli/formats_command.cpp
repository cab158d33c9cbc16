// voderave-cli formats [CODE]: the output format catalogue, one line per entry, or the option
// sheet of one format with every list, its items and the default of each.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "commands.h"
#include "formats/catalogue.h"
#include "formats/option_resolution.h"
#include "formats/sheet_model.h"
#include "formats/sheet_tables.h"
#include "formats/task_records.h"

namespace {

// Builds the sheet as a one-file add of the placeholder source "source" into ".", with no
// duration. The defaults shown are therefore the ones Fill picks without a real file. Returns 2
// for an unknown code, else 0.
int PrintSheet(int code) {
  const std::optional<formats::CatalogueEntry> entry = formats::FindCatalogueEntry(code);
  const formats::FormatRow* row = formats::FindFormatRow(code);
  if (!entry || !row) {
    std::fprintf(stderr,
                 "usage error: unknown format code %d (voderave-cli formats lists the codes)\n",
                 code);
    return 2;
  }
  formats::PendingTask task;
  formats::ResetPendingTask(task);
  task.FormatType = code;
  task.SourceFile = "source";
  formats::OptionSheet sheet;
  sheet.PrepareForAdd(true);
  sheet.Fill(task, ".", std::nullopt);
  // The header line uses the same tab-separated columns as the catalogue listing.
  std::printf("%d\t%s\t%s\t%s\n", code, entry->Page->Title, entry->Caption, row->Extension);
  std::printf(
      "--set ROLE=ITEM picks an item (or its leading number, or the start of its label); "
      "* marks the default.\n");
  for (const formats::SheetRoleInfo& info : formats::SheetRoles()) {
    const auto items = sheet.Items(info.Role);
    if (!sheet.Enabled(info.Role) || items.empty()) {
      std::printf("%-4s%s  (not used by this format)\n", info.Code, info.Label);
      continue;
    }
    std::printf("%-4s%s\n", info.Code, info.Label);
    // The star goes on the item whose index equals the selected index; a selected index outside
    // the list marks none.
    const int selected = sheet.SelectedIndex(info.Role);
    for (size_t i = 0; i < items.size(); ++i)
      std::printf("  %s %s\n", static_cast<int>(i) == selected ? "*" : " ", items[i]);
    // The aspect rule note is shown only when the AS list offers a choice.
    if (info.Role == formats::SheetRole::AS && items.size() > 1)
      std::printf("  (%s)\n", formats::kAspectRuleNote);
  }
  return 0;
}

}  // namespace

void AddFormatsCommands(CLI::App& app) {
  CLI::App* list = app.add_subcommand(
      "formats",
      "List the output formats (code, page, caption and extension, tab-separated), or with a "
      "CODE that format's option sheet: each list (VE, VB, RS, FR, AE, AB, SR, CH, AS, VOL), its "
      "items and its default");
  // -1 means no CODE was given, so the catalogue is listed. The shared value outlives this
  // function for the option and the callback.
  auto code = std::make_shared<int>(-1);
  list->add_option("CODE", *code, "Format code");
  list->callback([code] {
    if (*code >= 0) {
      CommandExitCode = PrintSheet(*code);
      return;
    }
    for (const formats::CatalogueEntry& entry : formats::CatalogueEntries()) {
      const formats::FormatRow* row = formats::FindFormatRow(entry.Code);
      // An entry without a format row is still listed, with an empty extension.
      std::printf("%d\t%s\t%s\t%s\n", entry.Code, entry.Page->Title, entry.Caption,
                  row ? row->Extension : "");
    }
    CommandExitCode = 0;
  });
}
