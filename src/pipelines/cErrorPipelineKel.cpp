/*
 * Derives its status from the running flag alone: "error" with bitrate -1 from construction on,
 * "not-started" with 0 after stop.
 */
#include "pipelines/cErrorPipelineKel.h"

cErrorPipelineKel::cErrorPipelineKel(const KelStreamInformationWithId& id) : cStreamingPipelineKel(id)
{
    running = true;
}

bool cErrorPipelineKel::stop()
{
    running = false;
    return true;
}

KelStatus cErrorPipelineKel::getStatus()
{
    KelStatus status;
    fillIdentity(status);
    status.status = running ? "error" : "not-started";
    status.outputBitrateKbps = running ? -1 : 0;
    return status;
}
