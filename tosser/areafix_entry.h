// The hand-over of an AreaFix or AllFix request found while tossing: the
// message as it was queued, header and stored text, and the batch its
// entry goes out with.
#pragma once

#include <string>

#include "suite/msgbase.h"

namespace tosser {

struct Tosser;
class QueueBatch;

void HandleAreaFixMessage(Tosser& tosser, const suite::MessageHeader& header, const std::string& text,
                          QueueBatch& batch);

}  // namespace tosser
