#include "pipelines/cVideoBufferCopy.h"

#include "hostsdk/HWSDK_Host.h"

#include <cstring>

cVideoBufferCopy::cVideoBufferCopy() : data(new uint8_t[capacity]) {}

bool cVideoBufferCopy::copyFrom(HWSDK::IVideo_Buffer& buffer)
{
    // Asked in the editor's order, kept only once the size is known to fit.
    void* bytes = nullptr;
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
    width = w;
    height = h;
    bitDepth = bits;
    size = bytesReported;
    bufferAttribute = attribute;
    if (dataResult == 0 && bytes)
        std::memcpy(data.get(), bytes, size);
    else
        std::memset(data.get(), 0, size);
    valid = true;
    return true;
}

void cVideoBufferCopy::copyFrom(const cVideoBufferCopy& other)
{
    if (&other == this)
        return;
    std::memcpy(data.get(), other.data.get(), other.size);
    valid = other.valid;
    width = other.width;
    height = other.height;
    size = other.size;
    bitDepth = other.bitDepth;
    bufferAttribute = other.bufferAttribute;
}
