#pragma once

#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <cstdint>
#include <functional>

namespace HWSDK {
class IVideo_Buffer;
}

// A private copy of one played frame: the editor takes its buffers back
// within a frame or two, the streams read the picture at their own pace.
// The bytes go straight into a GStreamer buffer, which is what the streams
// are given, so a played frame is copied once. No lock of its own; every
// write and read holds the transmitter lock.
class cVideoBufferCopy {
public:
    // Room for a 3840 x 2160 v210 frame (22,118,400 bytes) and more.
    static constexpr uint32_t capacity = 35000000;
    // A writable buffer of the given size for a frame's bytes (the card's
    // push pool), or null when there is none.
    using Allocate = std::function<GstBuffer*(uint32_t bytes)>;

    cVideoBufferCopy() = default;
    cVideoBufferCopy(const cVideoBufferCopy&) = delete;
    cVideoBufferCopy& operator=(const cVideoBufferCopy&) = delete;

    // Copies the buffer's frame, in one pass, into a buffer from `allocate`;
    // a buffer whose data cannot be read gives a black (all-zero) frame of
    // its size. Without `allocate` only the description is taken and the
    // copy holds no bytes. A buffer that reports more than the capacity, or
    // a frame no buffer can be had for, is refused and the copy keeps what
    // it held. Returns whether the copy now holds the buffer's frame.
    bool copyFrom(HWSDK::IVideo_Buffer& buffer, const Allocate& allocate);
    // Takes over another copy's frame and description; the other keeps its
    // description alone.
    void takeFrom(cVideoBufferCopy& other);

    // The frame's bytes; null while the copy holds none.
    GstBuffer* getFrame() const { return frame.get(); }
    bool isValid() const { return valid; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    uint32_t getSize() const { return size; }
    int32_t getBitDepth() const { return bitDepth; }
    uint64_t getBufferAttribute() const { return bufferAttribute; }

private:
    zolv::kel::cGstPtr<GstBuffer> frame; // size bytes
    bool valid = false; // a description was taken
    int32_t width = 0;
    int32_t height = 0;
    uint32_t size = 0;
    int32_t bitDepth = 0;
    uint64_t bufferAttribute = 0;
};
