#pragma once

// The reference-counted holder of one editor video buffer while it travels
// from the editor's queueing call through the card's playback queue back to
// the editor. The device control keeps a pool of them.

#include <atomic>
#include <cstdint>

#include "Generic/GenericFormat.h"
#include "hostsdk/HWSDK_Host.h"

class GenericVideoBufferWrapper
{
public:
    // Free, no buffer, one reference (the creator's).
    GenericVideoBufferWrapper() = default;
    GenericVideoBufferWrapper(const GenericVideoBufferWrapper&) = delete;
    GenericVideoBufferWrapper& operator=(const GenericVideoBufferWrapper&) = delete;

    // Marks a free wrapper in use; false when another caller holds it.
    bool TryClaim();
    bool IsInUse() const { return inUse.load(std::memory_order_acquire); }

    // Gives back any held buffer, then clears the frame fields.
    void Reset();
    // Holds `buffer` with a reference of its own, after giving back any other.
    void AttachHostBuffer(HWSDK::IVideo_Buffer* buffer);
    // Tells the editor its buffer is taken; marks the wrapper in use.
    void Lock();
    // Gives the buffer back to the editor; the wrapper is free again.
    void DetachHostBuffer();

    // The held editor buffer, or null (no reference added).
    HWSDK::IVideo_Buffer* GetHostBuffer() const { return hostBuffer.load(std::memory_order_acquire); }

    GenericBufferFormat GetBufferFormat() const { return bufferFormat; }
    void SetBufferFormat(GenericBufferFormat format) { bufferFormat = format; }

    uint32_t AddRef();
    // Frees the wrapper, giving back a held buffer, at zero.
    uint32_t Release();
    uint32_t GetRefCount() const { return refCount.value(); }

private:
    ~GenericVideoBufferWrapper();
    // Hands the held buffer back to the editor; the in-use flag stays.
    void giveBackBuffer();

    void* data = nullptr;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int64_t position = 0;
    std::atomic<bool> inUse{false};
    GenericBufferFormat bufferFormat = kGenericBufferFormat_None;
    std::atomic<HWSDK::IVideo_Buffer*> hostBuffer{nullptr};
    ACFRefCount refCount{1};
};
