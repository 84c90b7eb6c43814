#include "tools/mkboard/mkboard.h"
namespace mkboard {
void WriteUsers(const Board&) {}
}  // namespace mkboard
