#pragma once

#include "Encoding/cEncodingCfg.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

// The audio encoding stage: converts the captured audio to 16-bit samples,
// keeps its timing steady and encodes it. Concrete classes supply the
// encoder's own fragment.
class cEncodingAudioCfg : public cEncodingCfg
{
public:
    cEncodingAudioCfg();

    std::string description() override = 0;
    ~cEncodingAudioCfg() override;
    std::string build() override;
    // Kilobits per second in, bits per second stored; a product beyond the
    // 32-bit range saturates instead of wrapping.
    virtual bool setBitrate(int32_t kbps);
    // Bits per second.
    virtual int32_t getBitrate() const;
    virtual std::string getCodec() const;
    virtual void setAudioRate(bool insert);

    // 0 leaves the channel count out of the caps.
    void setChannels(int32_t count);
    int32_t getChannels() const;
    // Fixes the caps at 48000 Hz; the pipeline copies it from the source.
    void setFixedRate(bool fixed);
    bool getAudioRate() const;
    const cElementInfo& getRateElementInfo() const;
    // The raw-audio caps in front of the encoder.
    std::string getCaps() const;

protected:
    int32_t bitrate = 64000; // bit/s
    int32_t channels = 0;
    bool audioRate = true;
    cElementInfo rateElementInfo{"audio-rate-element", cElementInfo::kindAudioRate};
    std::string codec;
    bool fixedRate = false;
};

} // namespace zolv::kel
