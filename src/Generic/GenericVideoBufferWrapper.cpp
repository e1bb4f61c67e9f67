/*
 * Carries one editor buffer at a time and hands it back marked done and returned. TryClaim or Lock
 * sets the claim, and DetachHostBuffer alone ends it. Attaching, resetting, detaching and
 * destruction all give up a held buffer through giveBackBuffer.
 */
#include "Generic/GenericVideoBufferWrapper.h"

GenericVideoBufferWrapper::~GenericVideoBufferWrapper()
{
    DetachHostBuffer();
}

bool GenericVideoBufferWrapper::TryClaim()
{
    bool expected = false;
    return inUse.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void GenericVideoBufferWrapper::Reset()
{
    // The claim stays: a reset wrapper is still handed out.
    giveBackBuffer();
    position = -1;
    value1 = 0;
    value2 = 0;
    data = nullptr;
    bufferFormat = kGenericBufferFormat_None;
}

void GenericVideoBufferWrapper::AttachHostBuffer(HWSDK::IVideo_Buffer* buffer)
{
    giveBackBuffer();
    if (buffer)
        buffer->AddRef();
    hostBuffer.store(buffer, std::memory_order_release);
}

void GenericVideoBufferWrapper::Lock()
{
    if (HWSDK::IVideo_Buffer* buffer = GetHostBuffer())
        buffer->SetBufferState(HWSDK::kVideoBufferTaken, 0, 0);
    inUse.store(true, std::memory_order_release);
}

void GenericVideoBufferWrapper::giveBackBuffer()
{
    // The exchange lets just one of several callers get the pointer, so the buffer goes back once.
    // Release comes last because the buffer may be gone after it.
    if (HWSDK::IVideo_Buffer* buffer = hostBuffer.exchange(nullptr, std::memory_order_acq_rel)) {
        buffer->SetProgress(HWSDK::kVideoBufferDone);
        buffer->SetBufferState(HWSDK::kVideoBufferReturned, 0, 0);
        buffer->Release();
    }
}

void GenericVideoBufferWrapper::DetachHostBuffer()
{
    // The buffer goes back before the wrapper reads as free, so a new
    // claimant never sees the old buffer.
    giveBackBuffer();
    inUse.store(false, std::memory_order_release);
}

uint32_t GenericVideoBufferWrapper::AddRef()
{
    return refCount.add();
}

uint32_t GenericVideoBufferWrapper::Release()
{
    const uint32_t left = refCount.drop();
    // The destructor is private, so this is how a wrapper ends.
    if (left == 0)
        delete this;
    return left;
}
