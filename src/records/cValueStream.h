#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// Plain values written into an in-memory text buffer, one value per line, and
// read back in the same order. An empty line stands for a missing value: the
// read leaves its target unchanged. A read that finds text that does not parse
// puts the stream into its failed state, after which reads take nothing.
class cValueStream {
public:
    cValueStream& write(std::int64_t value);
    cValueStream& write(std::uint64_t value);
    cValueStream& write(std::int32_t value);
    cValueStream& write(std::uint32_t value);
    cValueStream& write(std::int16_t value);
    cValueStream& write(std::uint16_t value);
    cValueStream& write(bool value);
    cValueStream& write(char value);
    cValueStream& write(unsigned char value);
    cValueStream& write(const void* pointer);
    cValueStream& write(const std::string& text);
    cValueStream& write(const char* text);
    // The byte count of a zero-terminated text on one line, then the bytes.
    cValueStream& writeCounted(const char* text);
    // The bytes (none for a null pointer or a zero count), then a line break.
    cValueStream& writeRaw(const void* data, std::size_t count);
    cValueStream& writeEmptyLine();
    cValueStream& writeTerminator();

    cValueStream& read(std::int64_t& value);
    cValueStream& read(std::uint64_t& value);
    cValueStream& read(std::int32_t& value);
    cValueStream& read(std::uint32_t& value);
    cValueStream& read(std::int16_t& value);
    cValueStream& read(std::uint16_t& value);
    cValueStream& read(bool& value);
    cValueStream& read(char& value);          // skips white space first
    cValueStream& read(unsigned char& value); // skips white space first
    cValueStream& read(void*& pointer);
    cValueStream& read(const void*& pointer);
    // The pointer, then exactly one following character, whatever it is.
    cValueStream& readPointerAndOneCharacter(void*& pointer);
    // The rest of the current line; its line break is consumed.
    cValueStream& read(std::string& text);
    // Reads a counted text and returns the number of bytes taken; the text
    // ends at the first NUL among them. A negative count is refused.
    std::int64_t readCounted(std::string& text);
    // Exactly count bytes, nothing consumed after them.
    cValueStream& readRaw(void* data, std::size_t count);
    // Up to count available bytes, a NUL at buffer[count] (the buffer holds
    // count + 1 bytes), then one character consumed. Returns the bytes taken.
    std::size_t readSome(char* buffer, std::size_t count);

    std::int64_t readPosition();
    std::int64_t size(); // the read position is kept
    void rewind();
    std::string contents() const;
    void clear(); // empties the buffer; the error state stays
    bool failed() const;

private:
    template <typename Value>
    cValueStream& writeLine(const Value& value);
    template <typename Value>
    cValueStream& readValue(Value& value);
    void consumeLineBreak();
    std::uint64_t remaining();
    std::size_t readAvailable(char* buffer, std::size_t count);

    std::stringstream stream_;
};
