#include <gtest/gtest.h>

#include "Common/BasicTypes/HandleProvider.h"
#include "Common/Exception/CommonExceptions.h"

TEST(HandleProviderTest, ReusesTheLowestFreeHandle)
{
    HandleProvider provider;
    EXPECT_EQ(provider.Provide(), 0u);
    EXPECT_EQ(provider.Provide(), 1u);
    EXPECT_EQ(provider.Provide(), 2u);
    provider.Invalidate(1);
    EXPECT_FALSE(provider.IsValid(1));
    EXPECT_TRUE(provider.IsValid(2));
    EXPECT_EQ(provider.Provide(), 1u);
    EXPECT_EQ(provider.Provide(), 3u);

    provider.Invalidate(1);
    try
    {
        provider.Invalidate(1);
        FAIL() << "second Invalidate did not throw";
    }
    catch (const InvalidArgumentException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Non existing handle: 1");
    }
    EXPECT_FALSE(provider.InvalidateSafe(7));
    EXPECT_TRUE(provider.InvalidateSafe(0));
    EXPECT_FALSE(provider.IsValid(0));
}
