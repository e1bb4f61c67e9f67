/*
 * Writes values into a cValueStream as text, one per line, and reads them back in the same order.
 * Reading moves a position through the shared contents, so the tests depend on how many characters
 * a read consumes, newline included. They also settle what happens to the target variable when a
 * value is missing, negative as a count or not parseable.
 */
#include "records/cValueStream.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ValueStreamTest, EmptyLineStandsForAMissingValue)
{
    cValueStream stream;
    // Gives "5", an empty line and "7". The middle read meets the empty line, leaves b at 42 and
    // does not put the stream into the failed state, so the third read still finds 7.
    stream.write(std::int32_t{5}).writeEmptyLine().write(std::int32_t{7});
    EXPECT_EQ(stream.contents(), "5\n\n7\n");
    std::int32_t a = 0;
    std::int32_t b = 42;
    std::int32_t c = 0;
    stream.read(a).read(b).read(c);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 42);
    EXPECT_EQ(c, 7);
    EXPECT_FALSE(stream.failed());
}

TEST(ValueStreamTest, EveryKindRoundTrips)
{
    // Only its address is used, as a pointer value that is sure to be valid in this process.
    int target = 0;
    cValueStream stream;
    stream.write(std::numeric_limits<std::int64_t>::min())
        .write(std::numeric_limits<std::uint64_t>::max())
        .write(std::int32_t{-3})
        .write(std::uint32_t{4000000000u})
        .write(std::int16_t{-300})
        .write(std::uint16_t{65535})
        .write(true)
        .write(false)
        .write('x')
        .write(static_cast<unsigned char>('y'))
        .write(static_cast<const void*>(&target))
        .write(std::string("a line with spaces"))
        .write("zero-terminated");

    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    // The two flags start out opposite to what is expected, so a read that did nothing would be
    // noticed.
    bool yes = false;
    bool no = true;
    char c = 0;
    unsigned char uc = 0;
    void* pointer = nullptr;
    std::string line;
    std::string text;
    stream.read(i64).read(u64).read(i32).read(u32).read(i16).read(u16).read(yes).read(no).read(c).read(uc);
    // A string read takes the rest of the line with its blanks, not just the first word.
    stream.read(pointer).read(line).read(text);
    EXPECT_FALSE(stream.failed());
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(i32, -3);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(u16, 65535);
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(uc, 'y');
    EXPECT_EQ(pointer, &target);
    EXPECT_EQ(line, "a line with spaces");
    EXPECT_EQ(text, "zero-terminated");
}

TEST(ValueStreamTest, CountedTexts)
{
    cValueStream stream;
    // The length goes on a line of its own before the text. The count of 3 leaves out the closing
    // newline.
    stream.writeCounted("abc");
    EXPECT_EQ(stream.contents(), "3\nabc\n");
    std::string text;
    EXPECT_EQ(stream.readCounted(text), 3);
    EXPECT_EQ(text, "abc");

    // Data holding a NUL is cut there, but every byte read is counted.
    cValueStream withNul;
    // The length is passed explicitly since a NUL would end the literal early. Reading 9
    // afterwards proves that the two bytes behind the cut were consumed too.
    withNul.write(std::int64_t{3}).writeRaw("a\0b", 3).write(std::int32_t{9});
    EXPECT_EQ(withNul.readCounted(text), 3);
    EXPECT_EQ(text, "a");
    std::int32_t after = 0;
    withNul.read(after);
    EXPECT_EQ(after, 9);

    // A count past the data takes what is there.
    cValueStream longCount;
    // The count of 2^60 is far more than the three characters left, so the newline after "xy" is
    // taken as data.
    longCount.write(std::int64_t{1} << 60).write("xy");
    EXPECT_EQ(longCount.readCounted(text), 3);
    EXPECT_EQ(text, "xy\n");
}

TEST(ValueStreamTest, NegativeCountIsRefused)
{
    cValueStream stream;
    stream.write(std::int64_t{-5}).write("abc");
    // Preset to show that a refused count leaves the target alone instead of clearing it.
    std::string text = "old";
    EXPECT_EQ(stream.readCounted(text), 0);
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(stream.failed());
}

TEST(ValueStreamTest, RawBytesAndReadSome)
{
    cValueStream stream;
    // A null pointer or a length of 0 writes no data but still ends the line, hence the two empty
    // lines after "hello".
    stream.writeRaw("hello", 5).writeRaw(nullptr, 4).writeRaw("x", 0).write("tail");
    EXPECT_EQ(stream.contents(), "hello\n\n\ntail\n");
    char raw[5];
    stream.readRaw(raw, 5);
    EXPECT_EQ(std::string(raw, 5), "hello");
    // Position 5 is just before the newline: a raw read takes exactly the bytes requested and
    // leaves the line end behind.
    EXPECT_EQ(stream.readPosition(), 5);

    cValueStream some;
    some.write("ab");
    char buffer[9] = "xxxxxxxx";
    // Fewer bytes than requested is a normal result, so the caller must go by the returned 3 and
    // not by the buffer size.
    EXPECT_EQ(some.readSome(buffer, 8), 3u);
    EXPECT_EQ(std::string(buffer, 3), "ab\n");
    EXPECT_EQ(buffer[8], '\0');
}

TEST(ValueStreamTest, PositionsSizeRewindAndClear)
{
    cValueStream stream;
    stream.write(std::int32_t{1}).write(std::int32_t{2});
    std::int32_t first = 0;
    stream.read(first);
    // Reading "1" also consumed its newline, so the position is 2. The size stays 4 because it
    // covers what was already read.
    EXPECT_EQ(stream.readPosition(), 2);
    EXPECT_EQ(stream.size(), 4);
    std::int32_t second = 0;
    stream.read(second);
    EXPECT_EQ(second, 2);
    stream.rewind();
    stream.read(first);
    EXPECT_EQ(first, 1);

    stream.writeTerminator();
    // The explicit length of 5 keeps the NUL in the expected string. It also shows that the
    // terminator is added without a newline.
    EXPECT_EQ(stream.contents(), std::string("1\n2\n\0", 5));
    stream.clear();
    EXPECT_EQ(stream.contents(), "");
    // Writing and reading work again after clear, although the earlier read had moved the position
    // on.
    stream.write(std::int32_t{8});
    std::int32_t value = 0;
    stream.read(value);
    EXPECT_EQ(value, 8);
}

TEST(ValueStreamTest, CharacterSkipsWhiteSpaceAndPointerFormConsumesOneCharacter)
{
    cValueStream stream;
    // The leading blanks test the skipping. The null pointer is followed by a newline that a later
    // string read would otherwise take for an empty line.
    stream.write(std::string("  q")).write(static_cast<const void*>(nullptr)).write("z");
    char c = 0;
    stream.read(c);
    EXPECT_EQ(c, 'q');
    // Starts as a non-null address, so the null found afterwards must come from the stream.
    void* pointer = &c;
    stream.readPointerAndOneCharacter(pointer);
    EXPECT_EQ(pointer, nullptr);
    std::string rest;
    stream.read(rest);
    EXPECT_EQ(rest, "z");
}

TEST(ValueStreamTest, TextThatDoesNotParseFailsTheStream)
{
    cValueStream stream;
    stream.write("abc").write(std::int32_t{4});
    std::int32_t value = 1;
    stream.read(value);
    EXPECT_TRUE(stream.failed());
    std::int32_t later = 2;
    // The 4 is still in the contents, but once the stream has failed, later reads leave their
    // targets untouched.
    stream.read(later);
    EXPECT_EQ(later, 2);
}
