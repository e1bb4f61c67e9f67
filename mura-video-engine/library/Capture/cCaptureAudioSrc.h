#pragma once

#include "Capture/cCaptureSrc.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

// What every audio source shares. Channels, rate, format, layout and the two
// limits are written into the source element's fragment by the concrete
// source.
class cCaptureAudioSrc : public cCaptureSrc
{
public:
    cCaptureAudioSrc();

    ~cCaptureAudioSrc() override;
    std::string description() override = 0;
    std::string build() override;
    // 0 to 28 channels; a larger count is refused.
    virtual bool setChannels(unsigned n);
    virtual unsigned getChannels() const;
    virtual bool setRate(int32_t hz);
    virtual int32_t getRate() const;
    virtual bool setFormat(std::string sampleFormat);
    virtual std::string getFormat() const;
    virtual bool setLayout(std::string sampleLayout);
    virtual std::string getLayout() const;
    virtual bool setMaxBuffers(uint64_t buffers);
    virtual bool setMaxBytes(uint64_t bytes);
    virtual uint64_t getMaxBuffers() const;
    virtual uint64_t getMaxBytes() const;

    bool getFixedRate() const;
    // GStreamer's mask of the first n default positions; 0 for up to 2.
    uint64_t getChannelMask() const;

protected:
    static constexpr unsigned maxChannels = 28;

    bool fixedRate = false;
    unsigned channels = 2;
    int32_t rate = 44100;
    std::string format = "S16LE";
    std::string layout = "interleaved";
    uint64_t maxBuffers = 0;
    uint64_t maxBytes = 200000;
};

} // namespace zolv::kel
