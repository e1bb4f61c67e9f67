/*
 * Stores values as text lines in one string stream and reads them back in the order written.
 * Numeric and character overloads pass through two templates, which keep the rule of one value per
 * line and the meaning of an empty line. Counted and raw data go by byte count instead, so they
 * may contain line breaks. All calls share the stream's read position and error state, so each
 * read must match the write that produced its data.
 */
#include "records/cValueStream.h"

#include <algorithm>
#include <vector>

template <typename Value>
cValueStream& cValueStream::writeLine(const Value& value)
{
    stream_ << value << std::endl;
    return *this;
}

void cValueStream::consumeLineBreak()
{
    // Takes at most one line break, so an empty line that follows is still there for the next
    // read.
    if (stream_.peek() == '\n') {
        stream_.get();
    }
}

// Empty-line rule, then the value, then the line-break rule.
template <typename Value>
cValueStream& cValueStream::readValue(Value& value)
{
    // The check must come before the extraction, which skips white space and would take the value
    // of a later line for the missing one.
    if (stream_.peek() != '\n') {
        stream_ >> value;
    }
    consumeLineBreak();
    return *this;
}

cValueStream& cValueStream::write(std::int64_t value) { return writeLine(value); }
cValueStream& cValueStream::write(std::uint64_t value) { return writeLine(value); }
cValueStream& cValueStream::write(std::int32_t value) { return writeLine(value); }
cValueStream& cValueStream::write(std::uint32_t value) { return writeLine(value); }
cValueStream& cValueStream::write(std::int16_t value) { return writeLine(value); }
cValueStream& cValueStream::write(std::uint16_t value) { return writeLine(value); }
// Written as a digit, the form in which the stream reads a bool by default.
cValueStream& cValueStream::write(bool value) { return writeLine(value ? 1 : 0); }
cValueStream& cValueStream::write(char value) { return writeLine(value); }
cValueStream& cValueStream::write(unsigned char value) { return writeLine(value); }
cValueStream& cValueStream::write(const void* pointer) { return writeLine(pointer); }
cValueStream& cValueStream::write(const std::string& text) { return writeLine(text); }
cValueStream& cValueStream::write(const char* text) { return writeLine(text); }

// The text "abc" becomes "3", a line break, "abc" and a line break. The text must not be null, as
// its length is measured up to the NUL.
cValueStream& cValueStream::writeCounted(const char* text)
{
    const std::string_view bytes(text);
    stream_ << bytes.size() << std::endl;
    return writeLine(bytes);
}

cValueStream& cValueStream::writeRaw(const void* data, std::size_t count)
{
    if (data != nullptr && count > 0) {
        stream_.write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
    }
    return writeEmptyLine();
}

cValueStream& cValueStream::writeEmptyLine()
{
    stream_ << std::endl;
    return *this;
}

cValueStream& cValueStream::writeTerminator()
{
    // No line break follows the NUL, so the next write continues on the same line.
    stream_ << '\0';
    return *this;
}

cValueStream& cValueStream::read(std::int64_t& value) { return readValue(value); }
cValueStream& cValueStream::read(std::uint64_t& value) { return readValue(value); }
cValueStream& cValueStream::read(std::int32_t& value) { return readValue(value); }
cValueStream& cValueStream::read(std::uint32_t& value) { return readValue(value); }
cValueStream& cValueStream::read(std::int16_t& value) { return readValue(value); }
cValueStream& cValueStream::read(std::uint16_t& value) { return readValue(value); }
cValueStream& cValueStream::read(bool& value) { return readValue(value); }
cValueStream& cValueStream::read(char& value) { return readValue(value); }
cValueStream& cValueStream::read(unsigned char& value) { return readValue(value); }

cValueStream& cValueStream::read(void*& pointer)
{
    // There is no empty-line check here: the extraction skips line breaks and takes the next text
    // as the pointer.
    stream_ >> pointer;
    consumeLineBreak();
    return *this;
}

cValueStream& cValueStream::read(const void*& pointer)
{
    // The stream extracts only into a plain void pointer, so the value takes a detour through a
    // local one.
    void* read = const_cast<void*>(pointer);
    stream_ >> read;
    pointer = read;
    consumeLineBreak();
    return *this;
}

cValueStream& cValueStream::readPointerAndOneCharacter(void*& pointer)
{
    stream_ >> pointer;
    stream_.get();
    return *this;
}

cValueStream& cValueStream::read(std::string& text)
{
    // An empty line makes the text empty here; it does not keep the old value as a number would.
    std::getline(stream_, text);
    return *this;
}

std::int64_t cValueStream::readCounted(std::string& text)
{
    std::int64_t count = 0;
    stream_ >> count;
    if (!stream_ || count < 0) {
        // A negative count parses well, so the failure has to be set by hand. The text is not
        // touched.
        stream_.setstate(std::ios::failbit);
        return 0;
    }
    // Takes the line break after the count, so that the bytes start at the read position.
    stream_.get();
    // Sized by what is there, not by the count, so a huge count cannot
    // exhaust memory.
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), remaining()));
    // The extra zero byte ends the text for assign even when the data holds no NUL.
    std::vector<char> buffer(wanted + 1, '\0');
    const std::size_t taken = readAvailable(buffer.data(), wanted);
    // Takes the line break that writeCounted puts after the bytes.
    stream_.get();
    text.assign(buffer.data()); // up to the first NUL
    return static_cast<std::int64_t>(taken);
}

cValueStream& cValueStream::readRaw(void* data, std::size_t count)
{
    // Fewer bytes than count put the stream into its failed state. The line break of writeRaw
    // stays unread, and a number read next would see it as an empty line.
    stream_.read(static_cast<char*>(data), static_cast<std::streamsize>(count));
    return *this;
}

std::size_t cValueStream::readSome(char* buffer, std::size_t count)
{
    const std::size_t taken = readAvailable(buffer, count);
    // The NUL goes to buffer[count] even when fewer bytes were taken; those between taken and
    // count keep their old content.
    buffer[count] = '\0';
    stream_.get();
    return taken;
}

// What lies between the read position and the end of the buffer. The string
// buffer's own count of readable bytes can lag behind the writes.
std::uint64_t cValueStream::remaining()
{
    const std::int64_t position = readPosition();
    const std::int64_t end = size();
    // A failed stream reports position -1, which counts as nothing remaining.
    return position < 0 || end < position ? 0 : static_cast<std::uint64_t>(end - position);
}

std::size_t cValueStream::readAvailable(char* buffer, std::size_t count)
{
    // Asking for no more than is there keeps a short read from setting the failed state.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining()));
    stream_.read(buffer, static_cast<std::streamsize>(wanted));
    return static_cast<std::size_t>(stream_.gcount());
}

std::int64_t cValueStream::readPosition()
{
    return static_cast<std::int64_t>(stream_.tellg());
}

std::int64_t cValueStream::size()
{
    const auto position = stream_.tellg();
    stream_.seekg(0, std::ios::end);
    const auto end = stream_.tellg();
    // Without this step the next read would start at the end.
    stream_.seekg(position);
    return static_cast<std::int64_t>(end);
}

void cValueStream::rewind()
{
    // A stream in its failed state does not move.
    stream_.seekg(0);
}

std::string cValueStream::contents() const
{
    return stream_.str();
}

void cValueStream::clear()
{
    // Both positions return to the start with the new, empty buffer.
    stream_.str(std::string());
}

bool cValueStream::failed() const
{
    return stream_.fail();
}
