#pragma once

#include "pipelines/cStreamingPipelineKel.h"

// Stands for a stream whose window was refused: it never runs an engine
// pipeline, counts as running and reads "error" until it is stopped.
class cErrorPipelineKel : public cStreamingPipelineKel {
public:
    explicit cErrorPipelineKel(const KelStreamInformationWithId& identity);

    // Keeps the identity: the statuses go on listing the refused window.
    bool stop() override;
    KelStatus getStatus() override;
};
