// The texts and retriable flags of the object store errors.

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

namespace
{

TEST(ObjectStoreExceptionsTest, TextsAndFlagsOfTheFamily)
{
    struct Row
    {
        std::string text;
        bool retriable;
        bool isHttp;
    };
    auto row = [](const ObjectStoreException& e) {
        return Row{e.what(), e.IsRetriable(), dynamic_cast<const HttpStoreException*>(&e) != nullptr};
    };
    const std::vector<std::pair<Row, Row>> table = {
        {row(ObjectNotFoundException()), {"Object not found!", false, false}},
        {row(BucketNotFoundException()), {"Bucket not found!", true, false}},
        {row(BucketNotEmptyException()), {"Bucket is not empty!", true, false}},
        {row(ObjectStoreAccessDeniedException()), {"Access denied!", true, false}},
        {row(ObjectStoreAuthException("bad key")), {"bad key", true, false}},
        {row(ObjectStoreAccessException("PutObject")),
         {"PutObject is forbidden when accessing the object store in read-only mode.", true, false}},
        {row(ObjectStoreConnectionResetException()),
         {"Connection was reset, retrying on new connection.", false, false}},
        {row(ObjectStoreInaccessibleException()), {"Object store is not accessible.", true, false}},
        {row(ObjectStoreOperationCancelledException()), {"Operation was cancelled!", true, false}},
        {row(ObjectStoreInjectedException()), {"Injected failure!", true, false}},
        {row(DependentOperationException()), {"Dependent IO operation failure", true, false}},
        {row(S3StoreException("s3", false)), {"s3", false, false}},
        {row(AzureException("az", true)), {"az", true, false}},
        {row(HttpStoreInvalidChecksumException("E", "A")), {"Expected checksum E , actual checksum: A", false, true}},
        {row(HttpStoreInvalidChecksumException()), {"Failed to get checksum", false, true}},
        {row(ExpiredPresignedUrlException()), {"Access Denied - Request has expired", false, true}},
        {row(ObjectStoreException("plain")), {"plain", false, false}},
        {row(ObjectStoreException("throttled", true)), {"throttled", true, false}},
    };
    for (const auto& [got, expected] : table)
    {
        EXPECT_EQ(got.text, expected.text);
        EXPECT_EQ(got.retriable, expected.retriable) << expected.text;
        EXPECT_EQ(got.isHttp, expected.isHttp) << expected.text;
    }

    const auto cause = std::make_exception_ptr(ObjectNotFoundException());
    const DependentOperationException dependent(cause);
    EXPECT_EQ(ThrownMessage([&] { std::rethrow_exception(dependent.GetCause()); }), "Object not found!");
}

} // namespace
