/*
 * Caches the latest transport figures of one srtsink for readers that must not query the element
 * themselves. A single update() call replaces counters, gauges and deltas together, so the getters
 * describe the same reading as long as the caller prevents a refresh in between. Total bytes and
 * bit rate come from the base class.
 */
#pragma once

#include "Metrics/cMetricStreamingBase.h"

namespace zolv::kel {

// Transport counters of an srtsink, with the change of the loss counters
// since the previous refresh.
class cMetricStreamingSrt : public cMetricStreamingBase {
public:
    bool update() override;

    int64_t getPacketsSent() const { return packetsSent; }
    int32_t getPacketsSentLost() const { return packetsSentLost; }
    int32_t getPacketsRetransmitted() const { return packetsRetransmitted; }
    int32_t getPacketsSentDropped() const { return packetsSentDropped; }
    // Deltas cover one refresh interval and are not divided by its length; a longer interval gives
    // a larger delta.
    int64_t getPacketsSentDelta() const { return packetsSentDelta; }
    int32_t getPacketsSentLostDelta() const { return packetsSentLostDelta; }
    int32_t getPacketsRetransmittedDelta() const { return packetsRetransmittedDelta; }
    int32_t getPacketsSentDroppedDelta() const { return packetsSentDroppedDelta; }
    int32_t getPacketAckReceived() const { return packetAckReceived; }
    int32_t getPacketNackReceived() const { return packetNackReceived; }
    uint64_t getBytesSent() const { return bytesSent; }
    uint64_t getBytesRetransmitted() const { return bytesRetransmitted; }
    uint64_t getBytesSentDropped() const { return bytesSentDropped; }
    int64_t getSendDurationUs() const { return sendDurationUs; }
    double getSendRateMbps() const { return sendRateMbps; }
    int32_t getNegotiatedLatencyMs() const { return negotiatedLatencyMs; }
    double getBandwidthMbps() const { return bandwidthMbps; }
    double getRttMs() const { return rttMs; }

private:
    // Members keep the type the getters return; the reader converts whatever numeric type the sink
    // publishes.
    int64_t packetsSent = 0;
    int32_t packetsSentLost = 0;
    int32_t packetsRetransmitted = 0;
    int32_t packetsSentDropped = 0;
    int64_t packetsSentDelta = 0;
    int32_t packetsSentLostDelta = 0;
    int32_t packetsRetransmittedDelta = 0;
    int32_t packetsSentDroppedDelta = 0;
    int32_t packetAckReceived = 0;
    int32_t packetNackReceived = 0;
    uint64_t bytesSent = 0;
    uint64_t bytesRetransmitted = 0;
    uint64_t bytesSentDropped = 0;
    int64_t sendDurationUs = 0;
    // From here on the values are the sink's latest readings, with no delta kept. They start at 0,
    // so 0 can also mean that nothing has been read.
    double sendRateMbps = 0;
    int32_t negotiatedLatencyMs = 0;
    double bandwidthMbps = 0;
    double rttMs = 0;
};

} // namespace zolv::kel
