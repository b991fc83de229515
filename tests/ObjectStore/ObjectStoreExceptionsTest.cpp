// The retriable flag of object store errors.

#include <gtest/gtest.h>

#include "ObjectStore/ObjectStoreExceptions.h"
#include "TestSupport/ThrownMessage.h"

TEST(ObjectStoreExceptionsTest, InaccessibleIsRetriableOthersAreNotUnlessSaid)
{
    try
    {
        VELOR_THROW(ObjectStoreInaccessibleException());
    }
    catch (const ObjectStoreException& e)
    {
        EXPECT_TRUE(e.IsRetriable());
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Object store is not accessible.");
    }
    EXPECT_FALSE(ObjectStoreException("plain").IsRetriable());
    EXPECT_TRUE(ObjectStoreException("throttled", true).IsRetriable());
    EXPECT_FALSE(HttpStoreException("http").IsRetriable());
}
