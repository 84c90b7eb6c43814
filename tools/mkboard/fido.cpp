#include "tools/mkboard/mkboard.h"
namespace mkboard {
void WriteFido(const Board&) {}
}  // namespace mkboard
