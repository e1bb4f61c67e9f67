#pragma once

#include "records/KelPreviewInformation.h"

#include <cstdint>
#include <vector>

// The previews request and its answer.
struct KelPreviewsInformation {
    std::vector<KelPreviewInformation> previews;
    std::uint32_t maxHeight = 0;
    std::uint32_t maxWidth = 0;
};
