#pragma once

#include "records/KelStreamInformationWithId.h"

#include <cstdint>
#include <string>

// The status of one stream, an element of the statuses reply.
struct KelStatus : KelStreamInformationWithId {
    std::int64_t outputBitrateKbps = -1; // -1: no bit rate available
    std::string status;
};
