// The list's slots without a window: a removal moves the later slots up, and the name a row
// converts to at a start.
#include <gtest/gtest.h>

#include "queue/row_state.h"
#include "queue/task_slots.h"

namespace {

// Slots 0 to 2 are full, so the first free slot is 3. NameTaken searches the first 3 slots;
// passing 1 as the last argument leaves slot 1 out, so its own output name does not count as
// taken.
TEST(TaskSlots, RemovalMovesTheLaterSlotsUpAndFreesTheLast) {
  queue::TaskSlots slots;
  for (int i = 0; i < 3; ++i) {
    slots[i].State = queue::SlotState::Full;
    slots[i].Input.FileName = "/in/" + std::to_string(i);
    slots[i].Output.FileName = "/out/" + std::to_string(i) + ".avi";
  }
  EXPECT_EQ(queue::FreeSlot(slots), 3);
  EXPECT_TRUE(queue::NameTaken(slots, 3, "/out/1.avi"));
  EXPECT_FALSE(queue::NameTaken(slots, 3, "/out/1.avi", 1));
  // Removing slot 1 moves slot 2 up into its place, so the first two sources are /in/0 and /in/2.
  // Slot 2 becomes Free, the last slot is marked Deleted, and kTaskSlotCount - 3 slots count as
  // free.
  queue::RemoveSlot(slots, 1);
  EXPECT_EQ(queue::SlotSources(slots, 2), (std::vector<std::string>{"/in/0", "/in/2"}));
  EXPECT_EQ(slots[2].State, queue::SlotState::Free);
  EXPECT_EQ(slots[queue::kTaskSlotCount - 1].State, queue::SlotState::Deleted);
  EXPECT_EQ(queue::FreeSlotCount(slots), queue::kTaskSlotCount - 3);
}

// The stored output moves into /new. A (New_n) suffix is dropped only when the slot records an
// unnumbered name. A subfolder stays below the new folder, and a name already taken gets (New_1).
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
    queue::TaskSlot slot;
    slot.Output.FileName = c.Stored;
    slot.UnnumberedName = c.Unnumbered;
    slot.Subfolder = c.Subfolder;
    const auto taken = [](const std::string& name) { return name == "/new/d.avi"; };
    EXPECT_EQ(queue::RunOutputName(slot, "/new", true, taken), c.Expected) << c.Stored;
  }
}

}  // namespace

// Every state survives a round trip through its key, and an unknown key gives nullopt. For
// outcomes, finished with no error is Finished, any error is Failed, and neither is Stopped.
TEST(RowStates, KeysAndOutcomesReadOneWay) {
  for (const auto state :
       {queue::RowState::Ready, queue::RowState::Converting, queue::RowState::Paused,
        queue::RowState::Stopped, queue::RowState::Finished, queue::RowState::Failed})
    EXPECT_EQ(queue::StateFromKey(queue::StateKey(state)), state);
  EXPECT_EQ(queue::StateFromKey("完成"), std::nullopt);
  struct Case {
    bool Finished, Error;
    queue::TaskOutcome Outcome;
  };
  // A finished task whose output then failed its check is a failure.
  for (const Case& c :
       {Case{true, false, queue::TaskOutcome::Finished},
        Case{true, true, queue::TaskOutcome::Failed}, Case{false, true, queue::TaskOutcome::Failed},
        Case{false, false, queue::TaskOutcome::Stopped}})
    EXPECT_EQ(queue::OutcomeOf(TTerminateInfo{0, c.Finished, c.Error, {}}), c.Outcome);
}
