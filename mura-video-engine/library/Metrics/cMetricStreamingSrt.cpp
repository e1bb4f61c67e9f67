/*
 * Reads an srtsink's transport statistics in one pass and works out how far the packet counters
 * moved since the last successful pass. Without a stats structure nothing is touched, so counters
 * and deltas both keep their earlier values.
 */
#include "Metrics/cMetricStreamingSrt.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

bool cMetricStreamingSrt::update()
{
    cGstPtr<GstStructure> stats = cMetricReader::stats(getElement());
    if (!stats)
        return false;
    const GstStructure* s = stats.get();
    uint64_t bytesSentTotal = 0;
    cMetricReader::field(s, "bytes-sent-total", bytesSentTotal);
    // The bit rate follows this running total, not the separate "bytes-sent" field read below.
    stepTotal(bytesSentTotal);

    // Saved before the reads below overwrite the members; taken later, the deltas would always be
    // 0.
    const int64_t previousSent = packetsSent;
    const int32_t previousLost = packetsSentLost;
    const int32_t previousRetransmitted = packetsRetransmitted;
    const int32_t previousDropped = packetsSentDropped;

    // Field by field: srtsink publishes several of these as unsigned 64-bit
    // while others are signed, and a missing field must not hide the rest.
    cMetricReader::field(s, "packets-sent", packetsSent);
    cMetricReader::field(s, "packets-sent-lost", packetsSentLost);
    cMetricReader::field(s, "packets-retransmitted", packetsRetransmitted);
    cMetricReader::field(s, "packet-ack-received", packetAckReceived);
    cMetricReader::field(s, "packet-nack-received", packetNackReceived);
    cMetricReader::field(s, "send-duration-us", sendDurationUs);
    cMetricReader::field(s, "bytes-sent", bytesSent);
    cMetricReader::field(s, "bytes-retransmitted", bytesRetransmitted);
    cMetricReader::field(s, "bytes-sent-dropped", bytesSentDropped);
    cMetricReader::field(s, "packets-sent-dropped", packetsSentDropped);
    cMetricReader::field(s, "send-rate-mbps", sendRateMbps);
    cMetricReader::field(s, "negotiated-latency-ms", negotiatedLatencyMs);
    cMetricReader::field(s, "bandwidth-mbps", bandwidthMbps);
    cMetricReader::field(s, "rtt-ms", rttMs);

    // From 1000 to 1120 packets gives 120. The first reading counts from 0, so its delta is the
    // full count, and a field that is missing gives 0.
    packetsSentDelta = packetsSent - previousSent;
    packetsSentLostDelta = packetsSentLost - previousLost;
    packetsRetransmittedDelta = packetsRetransmitted - previousRetransmitted;
    packetsSentDroppedDelta = packetsSentDropped - previousDropped;
    return true;
}

} // namespace zolv::kel
