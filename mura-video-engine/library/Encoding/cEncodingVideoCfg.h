#pragma once

#include "Encoding/cEncodingCfg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zolv::kel {

// What every video encoding shares: frame rate, picture size and its bound,
// bit rate, rate adaptation, the raw caps in front of the encoder and the
// fixed chain of scaler, queue and rate element before it. Concrete
// encodings supply only the encoder's own fragment.
class cEncodingVideoCfg : public cEncodingCfg
{
public:
    // Raw formats the caps may demand; only the H.264 encoder choice sets one.
    enum eFormat : int32_t {
        formatNone = 0,
        formatI420 = 1,
        formatNV12 = 2,
        formatP010_10LE = 3,
        formatY444 = 4,
        formatY444_16LE = 5,
        formatRGBA = 6,
    };

    cEncodingVideoCfg();

    std::string description() override = 0;
    ~cEncodingVideoCfg() override;
    std::string build() override;
    virtual std::string getCaps() const;
    virtual bool setResolution(unsigned w, unsigned h);
    virtual bool setMaxResolution(unsigned w, unsigned h);
    // Either part 0 stores 0/0: no frame rate in the caps.
    virtual bool setFramerate(unsigned num, unsigned den);
    virtual bool setBitrate(unsigned kbps);
    virtual bool setDropOnly(bool drop);
    virtual bool getDropOnly() const;
    virtual unsigned getBitrate() const;
    virtual unsigned getWidth() const;
    virtual unsigned getHeight() const;
    virtual unsigned getMaxWidth() const;
    virtual unsigned getMaxHeight() const;
    virtual unsigned getFramerateNum() const;
    virtual unsigned getFramerateDen() const;
    virtual double getFramerate() const;
    virtual std::string getCodec() const;
    virtual std::string getImplementation() const;
    virtual std::string getElementName() const;
    virtual void setVideoRate(bool insert);
    virtual bool getVideoRate() const;
    virtual std::vector<std::string> getSupportedChromas() const;

    void setUseScaler(bool use);
    bool getUseScaler() const;
    void setOutputQueue(bool add);
    void setProcessingUnit(unsigned unit);
    unsigned getProcessingUnit() const;
    const cElementInfo& getVideoRateElementInfo() const;
    // Empty, or one of getSupportedChromas(); no fragment reads it.
    bool setChroma(std::string c);

protected:
    unsigned fpsNum = 30;
    unsigned fpsDen = 1;
    unsigned width = 0;
    unsigned height = 0;
    unsigned maxWidth = 0;
    unsigned maxHeight = 0;
    unsigned bitrate = 5000; // kbit/s
    std::string videoRateName = "video-rate-element";
    cElementInfo videoRateElementInfo{"video-rate-element", cElementInfo::kindVideoRate};
    bool videoRate = true;
    bool dropOnly = false;
    unsigned processingUnit = 0; // 0 automatic, 1 CPU, 2 GPU
    bool outputQueueOn = true;
    bool useScaler = true;
    std::string codec;
    std::string implementation;
    std::string elementName;
    int32_t format = formatNone;
    std::string chroma;
};

} // namespace zolv::kel
