// The aux-data header: golden bytes, reader rules and the key order.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BlockStore/Common/AuxDataHeader.h"
#include "BlockStore/Common/ObjectSerializerParseException.h"
#include "Common/Tuple/ConstTuple.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;

namespace
{
std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();)
    {
        if (hex[i] == ' ')
        {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string Header(const AuxData& map, size_t rawSize)
{
    return AuxDataWriter::SerializeHeader(map, rawSize)->ToString();
}

// A 1024-byte area holding `bytes` followed by zeros.
std::string Area(const std::string& bytes)
{
    std::string area(1024, '\0');
    std::memcpy(area.data(), bytes.data(), std::min(bytes.size(), area.size()));
    return area;
}

std::string Detail(const std::string& area)
{
    try
    {
        AuxDataHelper::DeserializeHeader(ToMemRange(area));
    }
    catch (const ObjectLayout::ObjectSerializerParseException& e)
    {
        return GetExceptionWrapper(e).GetArguments().at(0);
    }
    return "<no parse error>";
}
} // namespace

TEST(AuxDataHeaderTest, GoldenBytesOfTheCompressorHeader)
{
    // The table of the format, row by row.
    const std::string expected = std::string("\xC0\xDE\xBA\x5E", 4) + FromHex("033F000000") + FromHex("0301000000") +
                                 FromHex("03E8070000") + FromHex("0302000000") + FromHex("010C00") + "compr_scheme" +
                                 std::string(1, '\0') + FromHex("010300") + "lz4" + std::string(1, '\0') +
                                 FromHex("010800") + "raw_size" + std::string(1, '\0') + FromHex("010400") + "4096" +
                                 std::string(1, '\0');
    ASSERT_EQ(expected.size(), 67u);
    const AuxData map{{"compr_scheme", "lz4"}, {"raw_size", "4096"}};
    EXPECT_EQ(Header(map, 2024), expected);

    size_t rawSize = 0;
    EXPECT_EQ(AuxDataHelper::DeserializeHeader(ToMemRange(Area(expected)), &rawSize), map);
    EXPECT_EQ(rawSize, 2024u);
}

TEST(AuxDataHeaderTest, ReaderRules)
{
    EXPECT_TRUE(Header({}, 100).empty());
    EXPECT_TRUE(AuxDataHelper::DeserializeHeader(MemRange()).empty());
    EXPECT_TRUE(AuxDataHelper::DeserializeHeader(ToMemRange(std::string(1024, '\0'))).empty());
    EXPECT_TRUE(AuxDataHelper::DeserializeHeader(ToMemRange(std::string("\xC0\xDE\xBA\x5F") + "xyz")).empty());
    EXPECT_EQ(ThrownMessage([] { AuxDataHelper::DeserializeHeader(ToMemRange(std::string("\xC0\xDE"))); }),
              "Offset and length exceed the original range's size");

    const std::string good = Header({{"a", "1"}}, 0);
    std::string version2 = good;
    version2[4 + 5 + 1] = 2; // FormatVersion's value byte
    EXPECT_EQ(Detail(Area(version2)), "Unknown version for deserialization");
    std::string headerLen0 = good;
    std::memset(&headerLen0[5], 0, 4);
    EXPECT_EQ(Detail(Area(headerLen0)), "HeaderLen");

    // EntryCount above the entries present: the iterator runs past the end of the area.
    std::string tooMany = good;
    tooMany[4 + 15 + 1] = 2;
    EXPECT_THROW(AuxDataHelper::DeserializeHeader(ToMemRange(tooMany)), std::out_of_range);

    // A value with NUL bytes reads back unchanged; keys come out in byte order.
    const std::string iv("\0\x01\0\x02\0\x03\0\x04\0\x05\0\x06", 12);
    const AuxData all{{"tag", "t"}, {"raw_size", "1"}, {"metadata", "m"}, {"iv", iv}, {"compr_scheme", "lz4"}};
    const std::string header = Header(all, 1);
    EXPECT_EQ(AuxDataHelper::DeserializeHeader(ToMemRange(Area(header))).at("iv"), iv);
    std::vector<size_t> positions;
    for (const char* key : {"compr_scheme", "iv", "metadata", "raw_size", "tag"})
        positions.push_back(header.find(std::string(key) + '\0'));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST(AuxDataHeaderTest, ARepeatedKeyKeepsItsFirstValue)
{
    // Written by hand: EntryCount 2, both entries with key "k".
    std::string bytes = Header({{"k", "first"}, {"l", "second"}}, 0);
    const size_t at = bytes.find(std::string("l") + '\0');
    bytes[at] = 'k';
    EXPECT_EQ(AuxDataHelper::DeserializeHeader(ToMemRange(Area(bytes))), (AuxData{{"k", "first"}}));
}
