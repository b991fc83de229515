#include <gtest/gtest.h>

#include <string>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Unicode/UnicodeNormalizer.h"
#include "Common/Unicode/UnicodeNormalizerImpl.h"

namespace
{

TEST(UnicodeNormalizerTest, DecomposesToFormD)
{
    const UnicodeNormalizer normalizer;
    EXPECT_EQ(normalizer.ToNfd("\xC3\xA9"), "e\xCC\x81"); // é
    EXPECT_EQ(normalizer.ToNfd("Caf\xC3\xA9.txt"), "Cafe\xCC\x81.txt");
    EXPECT_EQ(normalizer.ToNfd("\xEA\xB0\x80"), "\xE1\x84\x80\xE1\x85\xA1"); // Hangul syllable GA
    EXPECT_EQ(normalizer.ToNfd("\xE2\x84\xAB"), "A\xCC\x8A");                // Angstrom sign: canonical
    EXPECT_EQ(normalizer.ToNfd("\xEF\xAC\x81"), "\xEF\xAC\x81");             // fi ligature: compatibility only
}

TEST(UnicodeNormalizerTest, FormDInputComesBackUnchanged)
{
    const UnicodeNormalizer normalizer;
    for (const std::string& text :
         {std::string("plain ascii/path.txt"), std::string(), std::string("e\xCC\x81"), std::string("a\0b", 3)})
        EXPECT_EQ(normalizer.ToNfd(text), text);
    Detail::UnicodeNormalizerImpl impl;
    EXPECT_TRUE(impl.IsNfd(icu::UnicodeString::fromUTF8("e\xCC\x81")));
    EXPECT_FALSE(impl.IsNfd(icu::UnicodeString::fromUTF8("\xC3\xA9")));
}

TEST(UnicodeNormalizerTest, RefusesInvalidUtf8)
{
    const UnicodeNormalizer normalizer;
    for (const char* text : {"\xC3",
                             "a\xFF"
                             "b",
                             "\xED\xA0\x80", "\xC0\xAF"})
        EXPECT_THROW(normalizer.ToNfd(text), InvalidArgumentException);
}

} // namespace
