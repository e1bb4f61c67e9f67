#pragma once

#include <cstdint>
#include <memory>

namespace HWSDK {
class IVideo_Buffer;
}

// A private copy of one played frame: the editor takes its buffers back
// within a frame or two, the streams read the picture at their own pace.
// No lock of its own; every write and read holds the transmitter lock.
class cVideoBufferCopy {
public:
    // Room for a 3840 x 2160 v210 frame (22,118,400 bytes) and more.
    static constexpr uint32_t capacity = 35000000;

    cVideoBufferCopy();
    cVideoBufferCopy(const cVideoBufferCopy&) = delete;
    cVideoBufferCopy& operator=(const cVideoBufferCopy&) = delete;

    // Copies the buffer's frame; a buffer whose data cannot be read gives a
    // black (all-zero) frame of its size. A buffer that reports more than the
    // capacity is refused and the copy keeps what it held. Returns whether
    // the copy now holds the buffer's frame.
    bool copyFrom(HWSDK::IVideo_Buffer& buffer);
    // Takes over another copy's frame (its first size bytes) and description.
    void copyFrom(const cVideoBufferCopy& other);

    const uint8_t* getData() const { return data.get(); }
    bool isValid() const { return valid; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    uint32_t getSize() const { return size; }
    int32_t getBitDepth() const { return bitDepth; }
    uint64_t getBufferAttribute() const { return bufferAttribute; }

private:
    std::unique_ptr<uint8_t[]> data; // never grows or moves; not cleared
    bool valid = false;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t size = 0;
    int32_t bitDepth = 0;
    uint64_t bufferAttribute = 0;
};
