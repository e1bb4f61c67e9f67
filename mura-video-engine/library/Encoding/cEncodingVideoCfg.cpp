/*
 * Renders the video encoding stage as GStreamer launch text around the encoder fragment of a
 * concrete class. build calls description first, then puts scaling, a short queue, the optional
 * videorate and the caps in front of it, and an identity and the optional output queue behind it.
 * The setters only store values for the next build. Subclasses change the result through
 * description and getCaps, and through fields such as format and outputQueueOn.
 */
#include "Encoding/cEncodingVideoCfg.h"

#include <algorithm>
#include <utility>

namespace zolv::kel {

namespace {

std::string formatCapsPiece(int32_t format)
{
    switch (format) {
    case cEncodingVideoCfg::formatI420: return ",format=I420";
    case cEncodingVideoCfg::formatNV12: return ",format=NV12";
    case cEncodingVideoCfg::formatP010_10LE: return ",format=P010_10LE";
    case cEncodingVideoCfg::formatY444: return ",format=Y444";
    case cEncodingVideoCfg::formatY444_16LE: return ",format=Y444_16LE";
    case cEncodingVideoCfg::formatRGBA: return ",format=RGBA";
    // formatNone and unknown values add no format, which leaves the choice to negotiation.
    default: return {};
    }
}

} // namespace

cEncodingVideoCfg::cEncodingVideoCfg()
{
    queueName = "video-encoding-queue-out";
    queueElementInfo.setName(queueName);
    identityElementInfo.setName("video-encoding-identity-out");
}

cEncodingVideoCfg::~cEncodingVideoCfg() = default;

std::string cEncodingVideoCfg::build()
{
    // Rendered first: the H.264 encoder choice settles the format the caps
    // below demand.
    const std::string encoder = description();
    // An encoding that has no usable encoder drops the whole stage, not just the encoder.
    if (encoder.empty())
        return {};

    std::string fragment;
    // The bounding scaler is used only while no fixed width is set; with one, the caps further
    // down decide the size and videoscale does the work.
    if (useScaler && (maxWidth > 0 || maxHeight > 0) && width == 0)
        fragment += "kelvideoscale n-threads=4 max-width=" + std::to_string(maxWidth) +
                    " max-height=" + std::to_string(maxHeight) + " ! ";
    fragment += "videoscale n-threads=4 add-borders=true";
    fragment += " ! queue max-size-buffers=1";
    // videorate sits in front of the caps so that it can produce the frame rate they demand. With
    // drop-only=1 it discards surplus pictures but never duplicates any.
    if (videoRate)
        fragment += std::string(" ! queue ! videorate drop-only=") + (dropOnly ? "1" : "0") +
                    " name=" + videoRateName;
    // Empty caps are skipped together with their separator, since two separators in a row would
    // not parse.
    const std::string caps = getCaps();
    if (!caps.empty())
        fragment += " ! " + caps;
    fragment += " ! " + encoder + " ! identity name=" + identityElementInfo.getName();
    if (outputQueueOn)
        fragment += outputQueue();
    return fragment;
}

std::string cEncodingVideoCfg::getCaps() const
{
    std::string caps = "video/x-raw,pixel-aspect-ratio=1/1";
    // Width 0 leaves the height out as well, so the size then follows the source.
    if (width != 0)
        caps += ",width=" + std::to_string(width) + ",height=" + std::to_string(height);
    if (fpsNum != 0)
        caps += ",framerate=" + std::to_string(fpsNum) + "/" + std::to_string(fpsDen);
    return caps + formatCapsPiece(format);
}

bool cEncodingVideoCfg::setResolution(unsigned w, unsigned h)
{
    width = w;
    height = h;
    return true;
}

bool cEncodingVideoCfg::setMaxResolution(unsigned w, unsigned h)
{
    maxWidth = w;
    maxHeight = h;
    return true;
}

bool cEncodingVideoCfg::setFramerate(unsigned num, unsigned den)
{
    // A half-set rate is stored as 0/0, so 30/0 neither reaches the caps nor leaves a numerator
    // behind for the getters.
    const bool none = num == 0 || den == 0;
    fpsNum = none ? 0 : num;
    fpsDen = none ? 0 : den;
    return true;
}

bool cEncodingVideoCfg::setBitrate(unsigned kbps)
{
    bitrate = kbps;
    return true;
}

bool cEncodingVideoCfg::setDropOnly(bool drop)
{
    dropOnly = drop;
    return true;
}

bool cEncodingVideoCfg::getDropOnly() const { return dropOnly; }

unsigned cEncodingVideoCfg::getBitrate() const { return bitrate; }

unsigned cEncodingVideoCfg::getWidth() const { return width; }

unsigned cEncodingVideoCfg::getHeight() const { return height; }

unsigned cEncodingVideoCfg::getMaxWidth() const { return maxWidth; }

unsigned cEncodingVideoCfg::getMaxHeight() const { return maxHeight; }

unsigned cEncodingVideoCfg::getFramerateNum() const { return fpsNum; }

unsigned cEncodingVideoCfg::getFramerateDen() const { return fpsDen; }

double cEncodingVideoCfg::getFramerate() const
{
    // 0/0 means no frame rate and is answered as 0 instead of being divided.
    return fpsDen == 0 ? 0.0 : static_cast<double>(fpsNum) / static_cast<double>(fpsDen);
}

std::string cEncodingVideoCfg::getCodec() const { return codec; }

std::string cEncodingVideoCfg::getImplementation() const { return implementation; }

std::string cEncodingVideoCfg::getElementName() const { return elementName; }

void cEncodingVideoCfg::setVideoRate(bool insert) { videoRate = insert; }

bool cEncodingVideoCfg::getVideoRate() const { return videoRate; }

std::vector<std::string> cEncodingVideoCfg::getSupportedChromas() const { return {}; }

void cEncodingVideoCfg::setUseScaler(bool use) { useScaler = use; }

bool cEncodingVideoCfg::getUseScaler() const { return useScaler; }

void cEncodingVideoCfg::setOutputQueue(bool add) { outputQueueOn = add; }

void cEncodingVideoCfg::setProcessingUnit(unsigned unit) { processingUnit = unit; }

unsigned cEncodingVideoCfg::getProcessingUnit() const { return processingUnit; }

const cElementInfo& cEncodingVideoCfg::getVideoRateElementInfo() const { return videoRateElementInfo; }

bool cEncodingVideoCfg::setChroma(std::string c)
{
    const auto chromas = getSupportedChromas();
    // The base class supports no chroma, so only the empty text passes here; an encoding that
    // lists "420" accepts that too. A refusal keeps the old value.
    if (!c.empty() && std::find(chromas.begin(), chromas.end(), c) == chromas.end())
        return false;
    chroma = std::move(c);
    return true;
}

} // namespace zolv::kel
