// The list's slots without a window: a removal moves the later slots up, and the name a row
// converts to at a start.
#include "app/list/task_slots.h"

#include <gtest/gtest.h>

namespace {

TEST(TaskSlots, RemovalMovesTheLaterSlotsUpAndFreesTheLast) {
  app::TaskSlots slots;
  for (int i = 0; i < 3; ++i) {
    slots[i].State = app::SlotState::Full;
    slots[i].Input.FileName = "/in/" + std::to_string(i);
    slots[i].Output.FileName = "/out/" + std::to_string(i) + ".avi";
  }
  EXPECT_EQ(app::FreeSlot(slots), 3);
  EXPECT_TRUE(app::NameTaken(slots, 3, "/out/1.avi"));
  EXPECT_FALSE(app::NameTaken(slots, 3, "/out/1.avi", 1));
  app::RemoveSlot(slots, 1);
  EXPECT_EQ(app::SlotSources(slots, 2), (std::vector<std::string>{"/in/0", "/in/2"}));
  EXPECT_EQ(slots[2].State, app::SlotState::Free);
  EXPECT_EQ(slots[app::kTaskSlotCount - 1].State, app::SlotState::Deleted);
  EXPECT_EQ(app::FreeSlotCount(slots), app::kTaskSlotCount - 3);
}

TEST(TaskSlots, AStartNamesInTheCurrentFolderAndRenumbersOnlyWhatTheAddNumbered) {
  struct Case {
    std::string Stored, Unnumbered, Subfolder, Expected;
  } cases[] = {
      {"/old/a.avi", "", "", "/new/a.avi"},
      {"/old/a(New_1).avi", "", "", "/new/a(New_1).avi"},  // part of the source's own name
      {"/old/b(New_3).avi", "/old/b.avi", "", "/new/b.avi"},
      {"/old/c.avi", "", "folder/x", "/new/folder/x/c.avi"},
      {"/old/d.avi", "", "", "/new/d(New_1).avi"},  // taken by an earlier row
  };
  for (const Case& c : cases) {
    app::TaskSlot slot;
    slot.Output.FileName = c.Stored;
    slot.UnnumberedName = c.Unnumbered;
    slot.Subfolder = c.Subfolder;
    const auto taken = [](const std::string& name) { return name == "/new/d.avi"; };
    EXPECT_EQ(app::RunOutputName(slot, "/new", true, taken), c.Expected) << c.Stored;
  }
}

}  // namespace
