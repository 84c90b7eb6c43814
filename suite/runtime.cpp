/*
 * Gives number-checked access to the network entries, random values drawn from the one generator
 * held in the run, and the joined command line text.
 */
#include "suite/runtime.h"

namespace suite {

namespace {
// Both Network() overloads hand out this one shared entry for a number out of range. It is blanked
// on each call, so anything written to it is gone at the next such lookup.
NetworkEntry& EmptyEntry() {
  static NetworkEntry e;
  e = NetworkEntry{};
  return e;
}
}  // namespace

const NetworkEntry& Runtime::Network(int n) const {
  if (n < 1 || n >= static_cast<int>(networks.size())) return EmptyEntry();
  return networks[static_cast<std::size_t>(n)];
}

NetworkEntry& Runtime::Network(int n) {
  if (n < 1 || n >= static_cast<int>(networks.size())) return EmptyEntry();
  return networks[static_cast<std::size_t>(n)];
}

double Runtime::Random() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }

std::int32_t Runtime::RandomMessageId() {
  return std::uniform_int_distribution<std::int32_t>(0, 999'999'999)(random);
}

std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace suite
