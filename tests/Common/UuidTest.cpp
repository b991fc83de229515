#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Common/BasicTypes/Uuid.h"
#include "Common/Buffers/SerializationException.h"

TEST(UuidTest, TextForms)
{
    const std::string canonical = "0123abcd-4567-89ef-0123-456789abcdef";
    const Uuid uuid = ToUuid(canonical);
    EXPECT_EQ(ToString(uuid), canonical);
    EXPECT_EQ(ToUuid("0123ABCD-4567-89EF-0123-456789ABCDEF"), uuid);
    EXPECT_EQ(ToString(ToUuid("0123ABCD-4567-89EF-0123-456789ABCDEF")), canonical);
    EXPECT_EQ(ToUuid("0123abcd456789ef0123456789abcdef"), uuid);
    EXPECT_EQ(ToUuid("{0123abcd-4567-89ef-0123-456789abcdef}"), uuid);
    EXPECT_EQ(ToUuid("{0123abcd456789ef0123456789abcdef}"), uuid);

    for (const char* bad : {"0123abcd-456789ef-0123-456789abcdef", "{0123abcd-4567-89ef-0123-456789abcdef",
                            "0123abcd456789ef0123456789abcde", "0123abcd-4567-89ef-0123-456789abcdeg", ""})
    {
        try
        {
            ToUuid(bad);
            ADD_FAILURE() << "accepted " << bad;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(GetExceptionInnerWhat(e), "invalid uuid string") << bad;
        }
    }
}

TEST(UuidTest, SerializeAndDeserializeAreBounded)
{
    const Uuid uuid = ToUuid("00112233-4455-6677-8899-aabbccddeeff");
    MutableBuffer buffer(2);
    EXPECT_EQ(Serialize(uuid, &buffer, 3), 19u);
    EXPECT_EQ(buffer.Size(), 19u);
    EXPECT_EQ(static_cast<unsigned char>(buffer.Data()[3]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(buffer.Data()[18]), 0xFF);

    Uuid out{};
    EXPECT_EQ(Deserialize(buffer.ToMemRange(), &out, 3), 19u);
    EXPECT_EQ(out, uuid);
    Uuid untouched{};
    EXPECT_THROW(Deserialize(buffer.ToMemRange(), &untouched, 4), SerializationException);
    EXPECT_THROW(Deserialize(buffer.ToMemRange(), &untouched, 100), SerializationException);
    EXPECT_TRUE(untouched.is_nil());
}

TEST(UuidTest, GeneratedUuidsAreVersion4AndDistinct)
{
    const UuidGenerator generator;
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string text = ToString(generator.Generate());
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
    // Two generators made at the same moment must not share a sequence (a 32-bit seed would make that
    // likely across many generators; the OS randomness makes it impossible in practice).
    EXPECT_NE(UuidGenerator().Generate(), UuidGenerator().Generate());
}
