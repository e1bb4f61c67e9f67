#pragma once

#include "records/KelPreviewInformation.h"
#include "records/KelStreamInformation.h"

// A stream's identity together with its preview; the one windowId is the
// preview part's.
struct KelStreamInformationWithPreview : KelStreamInformation, KelPreviewInformation {
};
