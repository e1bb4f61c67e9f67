#pragma once

#include "records/KelStreamInformation.h"

#include <cstdint>

// The body of the start request and the identity a stream wrapper keeps.
// Every user sets windowId before reading it; -1 only marks "not set yet".
struct KelStreamInformationWithId : KelStreamInformation {
    std::int64_t windowId = -1; // 0: the editor's playback
};
