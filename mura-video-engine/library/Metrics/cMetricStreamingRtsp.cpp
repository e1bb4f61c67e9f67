/*
 * Searches the sink's bin at every depth for RTP sessions and adds up the bytes and bit rates of
 * their sources. The sessions report a bit rate themselves, so the totals are stored directly and
 * stepTotal() is not used. When no source turns up, update() fails and the previous figures stay.
 */
#include "Metrics/cMetricStreamingRtsp.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

namespace {

struct cRtpSums {
    uint64_t octets = 0;
    uint64_t bitrate = 0;
    // Counts the source entries seen, which tells "no sources yet" apart from "sources that sent
    // nothing".
    unsigned sources = 0;
};

void addSessionSources(GstElement* session, cRtpSums& sums)
{
    cGstPtr<GstStructure> stats = cMetricReader::stats(session);
    if (!stats)
        return;
    // rtpsession still publishes its sources as the deprecated GValueArray.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GValue* sourceStats = gst_structure_get_value(stats.get(), "source-stats");
    if (!sourceStats || !G_VALUE_HOLDS(sourceStats, g_value_array_get_type()))
        return;
    // The array belongs to stats, so it is valid only while that structure lives.
    auto* array = static_cast<GValueArray*>(g_value_get_boxed(sourceStats));
    for (guint i = 0; array && i < array->n_values; ++i) {
        const GValue* entry = g_value_array_get_nth(array, i);
        if (!GST_VALUE_HOLDS_STRUCTURE(entry))
            continue;
        const GstStructure* source = gst_value_get_structure(entry);
        uint64_t octets = 0;
        uint64_t bitrate = 0;
        cMetricReader::field(source, "octets-sent", octets);
        cMetricReader::field(source, "bitrate", bitrate);
        sums.octets += octets;
        sums.bitrate += bitrate;
        ++sums.sources;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

bool isRtpSession(GstElement* element)
{
    // Matched by factory name, since instance names inside the bin can differ.
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpsession") == 0;
}

} // namespace

bool cMetricStreamingRtsp::update()
{
    GstElement* sink = getElement();
    if (!sink || !GST_IS_BIN(sink))
        return false;
    cRtpSums sums;
    cGstPtr<GstIterator> it(gst_bin_iterate_recurse(GST_BIN(sink)));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it.get(), &item)) {
        case GST_ITERATOR_OK: {
            auto* element = static_cast<GstElement*>(g_value_get_object(&item));
            if (isRtpSession(element))
                addSessionSources(element, sums);
            // Drops the reference held for this element and leaves the value ready for the next
            // step.
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            // The bin's children changed during the walk and it restarts from the beginning;
            // keeping the sums would count sessions twice.
            sums = {};
            gst_iterator_resync(it.get());
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    if (sums.sources == 0)
        return false;
    totalBytes = static_cast<int64_t>(sums.octets);
    // Bits to whole kilobits per second: 2,500,999 gives 2500.
    bitrateKbps = sums.bitrate > 0 ? static_cast<int64_t>(sums.bitrate / 1000) : 0;
    return true;
}

} // namespace zolv::kel
