/*
 * Holds what the outputs share: address, bitrate, protocol name and the sink's element data.
 * Derived classes write the launch text in description and append the name and bitrate fragments
 * made here.
 */
#include "Streaming/cStreamingCfg.h"

#include "Pipeline/LaunchText.h"

#include <utility>

namespace zolv::kel {

cStreamingCfg::cStreamingCfg(std::string protocolName, int32_t elementKind) : protocol(std::move(protocolName))
{
    // Replaces the audio sink kind that the member initializer gives.
    elementInfo.setKind(elementKind);
}

cStreamingCfg::~cStreamingCfg() = default;

bool cStreamingCfg::setUrl(std::string address)
{
    if (!isLaunchSafe(address)) {
        url.clear();
        return false;
    }
    url = std::move(address);
    return true;
}

// Links to the element that a derived description names muxer; outputs without one override this.
std::string cStreamingCfg::audioLink() const { return "muxer."; }

std::string cStreamingCfg::sinkDescription() const { return description(); }

std::string cStreamingCfg::getProtocol() const { return protocol; }

bool cStreamingCfg::setBitrate(int32_t bitsPerSecond)
{
    bitrate = bitsPerSecond;
    return true;
}

int32_t cStreamingCfg::getBitrate() const { return bitrate; }

cElementInfo& cStreamingCfg::getElementInfo() { return elementInfo; }

const cElementInfo& cStreamingCfg::getElementInfo() const { return elementInfo; }

bool cStreamingCfg::getNoOutputQueues() const { return noOutputQueues; }

std::string cStreamingCfg::nameProperty() const { return " name=" + elementInfo.getName(); }

std::string cStreamingCfg::maxBitrateProperty() const
{
    if (bitrate == 0)
        return {};
    // The cast writes a negative bitrate as its unsigned 32-bit value, so -1 gives 4294967295.
    return " max-bitrate=" + std::to_string(static_cast<uint32_t>(bitrate));
}

} // namespace zolv::kel
