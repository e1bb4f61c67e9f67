#pragma once

#include "Streaming/cStreamingCfg.h"

namespace zolv::kel {

// Sends MPEG-TS to an SRT server. The address is split into the sink's uri
// and its stream id, which srtsink takes as a property of its own.
class cStreamingSrtCfg : public cStreamingCfg
{
public:
    cStreamingSrtCfg();

    std::string description() const override;
    // Takes an srt:// address only with a non-empty streamid; true also
    // needs a readable maxbw (or none, which adds maxbw=-1 to the uri).
    bool setUrl(std::string address) override;

    std::string getStreamId() const;
    int32_t getMaxbw() const;

private:
    void clear();

    std::string uri;
    std::string streamId;
    int32_t maxbw = -1;
};

} // namespace zolv::kel
