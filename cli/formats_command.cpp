// voderave-cli formats: the output format catalogue, one line per entry.
#include <cstdio>

#include "commands.h"
#include "formats/catalogue.h"
#include "formats/sheet_tables.h"

void AddFormatsCommands(CLI::App& app) {
  CLI::App* list = app.add_subcommand(
      "formats", "List the output formats: code, page, caption and extension, tab-separated");
  list->callback([] {
    for (const formats::CatalogueEntry& entry : formats::CatalogueEntries()) {
      const formats::FormatRow* row = formats::FindFormatRow(entry.Code);
      std::printf("%d\t%s\t%s\t%s\n", entry.Code, entry.Page->Title, entry.Caption,
                  row ? row->Extension : "");
    }
    CommandExitCode = 0;
  });
}
