#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <lz4.h>

#include "Common/Buffers/MutableBuffer.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Common/Exception/CommonExceptions.h"

namespace
{

std::string Text(size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "the quick brown fox jumps over the lazy dog " + std::to_string(text.size() % 97) + "\n";
    text.resize(size);
    return text;
}

std::string Noise(size_t size)
{
    std::mt19937 engine(7);
    std::string noise(size, '\0');
    for (char& c : noise)
        c = static_cast<char>(engine());
    return noise;
}

TEST(Lz4CompressorTest, Names)
{
    Lz4Compressor compressor;
    EXPECT_EQ(compressor.GetName(), "lz4");
    EXPECT_EQ(compressor.GetAccelerationFactor(), 1);
    compressor.SetAccelerationFactor(4);
    EXPECT_EQ(compressor.GetName(), "lz4 (acceleration 4)");
    EXPECT_STREQ(Lz4Compressor::COMPRESSOR_NAME, "lz4");
}

TEST(Lz4CompressorTest, RoundTripIsPlainLz4Block)
{
    const Lz4Compressor compressor;
    for (const std::string& input : {Text(100000), Noise(5000), std::string("x")})
    {
        const Buffer source(input.data(), input.size());
        std::vector<char> out(LZ4_compressBound(static_cast<int>(input.size())));
        BasicMutableBuffer destination(out.data(), out.size());
        const MemRange compressed = compressor.Compress(source, destination);
        ASSERT_GT(compressed.Size(), 0u);
        EXPECT_EQ(compressed.Data(), out.data());

        // No header or frame: liblz4 itself reads the block.
        std::string direct(input.size(), '\0');
        ASSERT_EQ(LZ4_decompress_safe(compressed.Data(), direct.data(), static_cast<int>(compressed.Size()),
                                      static_cast<int>(direct.size())),
                  static_cast<int>(input.size()));
        EXPECT_EQ(direct, input);

        MutableBuffer restored(input.size());
        const Buffer packed(compressed.Data(), compressed.Size());
        const MemRange result = compressor.Decompress(packed, restored);
        EXPECT_EQ(result.ToString(), input);
    }
}

TEST(Lz4CompressorTest, PrefixLengthAndDataErrorsReportByLength)
{
    const Lz4Compressor compressor;
    const std::string input = Text(4096);
    const Buffer source(input.data(), input.size());
    MutableBuffer packed(LZ4_compressBound(4096));
    const MemRange half = compressor.Compress(source, packed, 2048);
    MutableBuffer restored(4096);
    EXPECT_EQ(compressor.Decompress(Buffer(half.Data(), half.Size()), restored).ToString(), input.substr(0, 2048));

    // Incompressible input into too small a destination.
    const std::string noise = Noise(1000);
    MutableBuffer small(500);
    EXPECT_EQ(compressor.Compress(Buffer(noise.data(), noise.size()), small).Size(), 0u);

    // Bytes that are not LZ4 data, and output that does not fit.
    const std::string junk = "\xff\xff\xff\xff\xff\xff not lz4";
    const MemRange bad = compressor.Decompress(Buffer(junk.data(), junk.size()), restored);
    EXPECT_EQ(bad.Size(), 0u);
    EXPECT_EQ(bad.Data(), nullptr);
    MutableBuffer tooSmall(100);
    EXPECT_EQ(compressor.Decompress(Buffer(half.Data(), half.Size()), tooSmall).Size(), 0u);
}

TEST(Lz4CompressorTest, LengthBeyondSourceIsRefused)
{
    const Lz4Compressor compressor;
    const std::string input = "abc";
    MutableBuffer out(64);
    EXPECT_THROW(compressor.Compress(Buffer(input.data(), input.size()), out, 4), InvalidArgumentException);
    EXPECT_THROW(compressor.Decompress(Buffer(input.data(), input.size()), out, 4), InvalidArgumentException);
}

} // namespace
