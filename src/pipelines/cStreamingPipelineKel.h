#pragma once

#include "pipelines/cPipelineKel.h"
#include "records/KelStatus.h"
#include "records/KelStreamInformationWithId.h"

#include "Streaming/cStreamingCfgFactory.h"

#include <string>

// A stream: a pipeline wrapper that knows which window it shows, where it
// goes and how its health reads for the web API.
class cStreamingPipelineKel : public cPipelineKel {
public:
    // The output comes from the identity's URL; a stream without audio drops
    // both audio stages whatever was passed.
    cStreamingPipelineKel(std::shared_ptr<zolv::kel::cCaptureVideoSrc> videoCaptureSrc,
                          std::shared_ptr<zolv::kel::cEncodingVideoCfg> videoEncodingCfg,
                          std::shared_ptr<zolv::kel::cCaptureAudioSrc> audioCaptureSrc,
                          std::shared_ptr<zolv::kel::cEncodingAudioCfg> audioEncodingCfg,
                          const KelStreamInformationWithId& identity);
    // No stages: the playback placeholder and the refused-window entry.
    explicit cStreamingPipelineKel(const KelStreamInformationWithId& identity);

    // A stopped stream reads room "0" and no URL, like the placeholder.
    bool stop() override;
    virtual KelStatus getStatus();

    // The engine's condition as the web API names it.
    std::string getConnectionStatus();
    KelStreamInformationWithId getStreamInformation() const { return identity; }

protected:
    void fillIdentity(KelStatus& status) const;

    KelStreamInformationWithId identity;
    zolv::kel::cStreamingCfgFactory streamingCfgFactory;
};
