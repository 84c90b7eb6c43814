// The list editors' window onto a table: eleven rows around the current
// entry, and where the current entry goes when an entry is inserted or
// deleted. Entries are numbered from 1 in table order; 0 is none. Only the
// entries the editor shows (the members) fill the rows around the current one.
#pragma once

#include <array>
#include <functional>

namespace tosser {

struct ListWindow {
  static constexpr int kSlots = 11;
  static constexpr int kCurrentSlot = 6;
  // Screen row of slot k: 9 + k, so rows 10-20 with the current entry on row 15.
  static constexpr int RowOf(int slot) { return 9 + slot; }

  // slot[k] for k = 1..11 (slot[0] unused): the entry shown there, 0 when empty.
  std::array<int, kSlots + 1> slot{};
  int Current() const { return slot[kCurrentSlot]; }
  int Before() const { return slot[kCurrentSlot - 1]; }  // the nearest member before the current entry
  int After() const { return slot[kCurrentSlot + 1]; }   // the nearest member after it
};

using IsMember = std::function<bool(int index)>;

// The first member in table order; 0 when there is none.
int FirstMember(int count, const IsMember& member);
// The window around current (which is shown whether a member or not): up to
// five members before it in slots 5 down to 1, up to five after it in slots
// 7 to 11. With no current entry the window is empty.
ListWindow FillWindow(int current, int count, const IsMember& member);

// The current entry after the current one was deleted: the entry that
// followed it (renumbered), else the one before, else none.
int CurrentAfterDelete(const ListWindow& window);

// Where Insert puts the new entry (it goes before the entry of that number;
// count + 1 appends it) and the current entry afterwards: the new entry when
// there was a current one; the first entry when there was none but the table
// had entries; none for an empty table.
struct InsertPlace {
  int position = 1;
  int current = 0;
};
InsertPlace PlaceForInsert(int current, int count);

}  // namespace tosser
