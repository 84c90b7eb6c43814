/*
 * Passes a tossed robot request on to ProcessAreaRequest, with the batch its answer joins.
 */
#include "tosser/areafix_entry.h"

#include "tosser/area_request.h"

namespace tosser {

void HandleAreaFixMessage(Tosser& tosser, const suite::MessageHeader& header, const std::string& text,
                          QueueBatch& batch) {
  ProcessAreaRequest(tosser, header, text, batch);
}

}  // namespace tosser
