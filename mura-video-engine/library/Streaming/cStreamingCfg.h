#pragma once

#include "Pipeline/cElementInfo.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

// The output end of a pipeline: the sink element (for network outputs with
// the muxer in front of it) as launch text, and what the audio branch ends in
// when the pipeline carries video too.
class cStreamingCfg
{
public:
    virtual std::string description() const = 0;
    virtual ~cStreamingCfg();
    // Refuses an address that is not launch-safe: url becomes empty.
    virtual bool setUrl(std::string address);
    virtual std::string audioLink() const;
    // The fragment that follows the last branch of the pipeline.
    virtual std::string sinkDescription() const;
    virtual std::string getProtocol() const;
    // Bits per second; 0 leaves the sink's own limit.
    virtual bool setBitrate(int32_t bitsPerSecond);
    virtual int32_t getBitrate() const;

    cElementInfo& getElementInfo();
    const cElementInfo& getElementInfo() const;
    // True when the pipeline should drop the video stages' output queues.
    bool getNoOutputQueues() const;

protected:
    cStreamingCfg(std::string protocolName, int32_t elementKind);

    // " name=streaming-out-element": every description names its sink so.
    std::string nameProperty() const;
    // " max-bitrate=<bitrate>" when a bitrate is set, else nothing.
    std::string maxBitrateProperty() const;

    std::string url;
    cElementInfo elementInfo{"streaming-out-element", cElementInfo::kindAudioSink};
    int32_t bitrate = 0;
    std::string protocol;
    bool noOutputQueues = false;
};

} // namespace zolv::kel
