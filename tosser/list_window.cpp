/*
 * Nothing is kept between calls: the window is rebuilt by scanning outward from the current entry,
 * and the delete rule needs a window filled before the deletion.
 */
#include "tosser/list_window.h"

namespace tosser {

int FirstMember(int count, const IsMember& member) {
  for (int i = 1; i <= count; ++i)
    if (member(i)) return i;
  return 0;
}

ListWindow FillWindow(int current, int count, const IsMember& member) {
  ListWindow w;
  if (current <= 0 || current > count) return w;
  w.slot[ListWindow::kCurrentSlot] = current;
  int k = ListWindow::kCurrentSlot - 1;
  for (int i = current - 1; i >= 1 && k >= 1; --i)
    if (member(i)) w.slot[static_cast<std::size_t>(k--)] = i;
  k = ListWindow::kCurrentSlot + 1;
  for (int i = current + 1; i <= count && k <= ListWindow::kSlots; ++i)
    if (member(i)) w.slot[static_cast<std::size_t>(k++)] = i;
  return w;
}

int CurrentAfterDelete(const ListWindow& w) {
  // Entries after the deleted one move up by one: deleting 5 with 8 next gives 7. Those before
  // keep their numbers.
  if (w.After() > 0) return w.After() - 1;
  return w.Before();
}

InsertPlace PlaceForInsert(int current, int count) {
  if (current > 0) return {current, current};
  if (count == 0) return {1, 0};
  return {1, 1};
}

}  // namespace tosser
