#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/MemRangeStreamBuf.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "TestSupport/ThrownMessage.h"

TEST(RangeTest, SubRangeIsChecked)
{
    const char bytes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const MemRange range(bytes, 8);
    EXPECT_THROW(MemRange(range, 4, 5), std::out_of_range);
    EXPECT_EQ(ThrownMessage([&] { MemRange(range, 4, 5); }), "Offset and length exceed the original range's size");
    const MemRange tail(range, 3, 5);
    EXPECT_EQ(tail.Data(), bytes + 3);
    EXPECT_EQ(tail.Size(), 5u);
    // An offset far past the end must not wrap round.
    EXPECT_THROW(MemRange(range, ~size_t(0), 2), std::out_of_range);
}

TEST(RangeTest, VerifySizeAndMove)
{
    const char bytes[8] = {};
    EXPECT_THROW(MemRange(bytes, 7).VerifySize<uint64_t>(0), std::bad_cast);
    EXPECT_NO_THROW(MemRange(bytes, 8).VerifySize<uint64_t>(0));
    EXPECT_THROW(MemRange(bytes, 8).VerifySize<uint32_t>(5), std::bad_cast);
    EXPECT_THROW(MemRange(bytes, 8).VerifySize<uint8_t>(9), std::bad_cast);

    MemRange source(bytes, 8);
    MemRange moved(std::move(source));
    EXPECT_EQ(moved.Size(), 8u);
    EXPECT_EQ(source.Data(), nullptr);
    EXPECT_EQ(source.Size(), 0u);
}

TEST(BufferTest, CompareOrdersBytesThenLength)
{
    const Buffer ab("ab", 2);
    EXPECT_EQ(ab.Compare(MemRange("abc", 3)), -1);
    EXPECT_EQ(ab.Compare(MemRange("a", 1)), 1);
    EXPECT_EQ(ab.Compare(MemRange("aa\xFF", 3)), 1);
    EXPECT_EQ(ab.Compare(MemRange("ab", 2)), 0);
    // Bytes compare unsigned: 0xFF sorts after 0x01.
    EXPECT_EQ(Buffer("\xFF", 1).Compare(MemRange("\x01", 1)), 1);
    EXPECT_EQ(Buffer().Compare(MemRange()), 0);
}

TEST(MutableBufferTest, CopyGrowsOnlyGrowableBuffers)
{
    const std::string source = "0123456789";
    MutableBuffer growable(8);
    std::memcpy(growable.MutableData(), "abcdefgh", 8);
    const MemRange written = growable.Copy(ToMemRange(source), 6, 10);
    EXPECT_EQ(growable.Size(), 16u);
    EXPECT_EQ(growable.ToString(), "abcdef0123456789");
    EXPECT_EQ(written.Data(), growable.Data() + 6);

    char fixedBytes[8] = {};
    BasicMutableBuffer fixed(fixedBytes, 8);
    EXPECT_EQ(ThrownMessage([&] { fixed.Copy(ToMemRange(source), 6, 10); }), "This buffer cannot be expanded!");
    EXPECT_EQ(fixed.Size(), 8u);
    EXPECT_THROW(fixed.SetBufferSize(4), NotImplementedException);
    EXPECT_NO_THROW(fixed.SetBufferSize(8));

    EXPECT_EQ(ThrownMessage([&] { growable.Copy(MemRange("abc", 3), 0, 5); }),
              "len cannot be greater than the size of the source buffer");
}

TEST(MutableBufferTest, WindowsAreChecked)
{
    MutableBuffer buffer(8);
    EXPECT_EQ(buffer.GetBuffer(8, 0).Size(), 0u);
    EXPECT_EQ(buffer.GetBuffer(2, 0).Size(), 6u);
    EXPECT_EQ(ThrownMessage([&] { buffer.GetBuffer(9, 0); }), "The offset should not be greater than size");
    EXPECT_EQ(ThrownMessage([&] { buffer.GetBuffer(4, 5); }), "Offset plus len should not exceed size");
    EXPECT_EQ(buffer.Size(), 8u);
}

TEST(MutableBufferTest, IndexFillResizeClear)
{
    MutableBuffer buffer(4);
    buffer[10] = 'x';
    EXPECT_EQ(buffer.Size(), 11u);
    EXPECT_EQ(buffer.Data()[10], 'x');

    buffer.Fill('z', 2, 3);
    EXPECT_EQ(std::string(buffer.Data() + 2, 3), "zzz");
    buffer.Fill('y', 20, 2);
    EXPECT_EQ(buffer.Size(), 22u);
    EXPECT_EQ(buffer.Fill('q', 30).Size(), 0u);
    EXPECT_EQ(buffer.Size(), 22u);

    buffer.Resize(3);
    EXPECT_EQ(buffer.Size(), 3u);
    MutableBuffer copy(buffer);
    EXPECT_EQ(copy.Size(), 3u);
    EXPECT_NE(copy.Data(), buffer.Data());
    buffer.Clear();
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.Data(), nullptr);

    char bytes[4] = {};
    BasicMutableBuffer borrowed(bytes, 4);
    borrowed.Clear();
    EXPECT_EQ(borrowed.Data(), nullptr);
    EXPECT_EQ(borrowed.Size(), 0u);
}

TEST(MemRangeStreamBufTest, SeeksWithinTheRange)
{
    char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    MemRangeStream stream(MemRange(bytes, 10));

    stream.seekg(10, std::ios_base::beg);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    stream.clear();

    stream.seekg(11, std::ios_base::beg);
    EXPECT_TRUE(stream.fail());
    stream.clear();

    stream.seekg(-2, std::ios_base::end);
    EXPECT_EQ(stream.tellg(), 8);
    EXPECT_EQ(stream.get(), '8');
    stream.seekg(-3, std::ios_base::cur);
    EXPECT_EQ(stream.get(), '6');

    stream.seekp(3, std::ios_base::beg);
    stream.put('x');
    EXPECT_EQ(bytes[3], 'x');
    stream.seekp(0, std::ios_base::end);
    stream.put('!');
    EXPECT_TRUE(stream.bad() || stream.fail());
}
