/*
 * Takes a played frame out of the host's buffer in two stages: everything is gathered in locals,
 * then committed to the members together. Each refusal returns before the commit, which is how the
 * previously held frame and description survive it.
 */
#include "pipelines/cVideoBufferCopy.h"

#include "hostsdk/HWSDK_Host.h"

#include <cstring>
#include <utility>

bool cVideoBufferCopy::copyFrom(HWSDK::IVideo_Buffer& buffer, const Allocate& allocate)
{
    // Asked in the editor's order, kept only once the size is known to fit.
    void* bytes = nullptr;
    // The result matters only when there are bytes to copy, so a description-only copy succeeds
    // even if the data cannot be read.
    const ACFRESULT dataResult = buffer.GetBufferData(&bytes);
    int32_t w = 0;
    int32_t h = 0;
    buffer.GetDimensions(&w, &h);
    int32_t bits = 0;
    buffer.GetBitDepth(&bits);
    uint32_t bytesReported = 0;
    buffer.GetBufferSize(&bytesReported);
    uint64_t attribute = 0;
    buffer.GetBufferAttribute(&attribute);

    if (bytesReported > capacity)
        return false;
    zolv::kel::cGstPtr<GstBuffer> target;
    if (allocate && bytesReported > 0) {
        target.reset(allocate(bytesReported));
        GstMapInfo map;
        if (!target || !gst_buffer_map(target.get(), &map, GST_MAP_WRITE))
            return false;
        // The buffer may be larger than asked for; only its first bytesReported bytes are written,
        // so readers must go by size.
        const bool fits = map.size >= bytesReported;
        if (fits && dataResult == 0 && bytes)
            std::memcpy(map.data, bytes, bytesReported);
        else if (fits)
            std::memset(map.data, 0, bytesReported);
        gst_buffer_unmap(target.get(), &map);
        if (!fits)
            return false;
    }
    // Without an allocator, or for a frame of 0 bytes, target is null here: the old frame is
    // dropped while valid still becomes true.
    frame = std::move(target);
    width = w;
    height = h;
    bitDepth = bits;
    size = bytesReported;
    bufferAttribute = attribute;
    valid = true;
    return true;
}

void cVideoBufferCopy::takeFrom(cVideoBufferCopy& other)
{
    // Moving the frame onto itself could lose it.
    if (&other == this)
        return;
    frame = std::move(other.frame);
    valid = other.valid;
    width = other.width;
    height = other.height;
    size = other.size;
    bitDepth = other.bitDepth;
    bufferAttribute = other.bufferAttribute;
}
