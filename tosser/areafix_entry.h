// The hand-over of an AreaFix or AllFix request found while tossing: the
// message as it was queued, header and stored text.
#pragma once

#include <string>

#include "suite/msgbase.h"

namespace tosser {

struct Tosser;

void HandleAreaFixMessage(Tosser& tosser, const suite::MessageHeader& header, const std::string& text);

}  // namespace tosser
