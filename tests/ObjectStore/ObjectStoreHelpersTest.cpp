// The object store's shared helpers and its error family: bucket names, HTTP texts, connection
// parameters, retry policies, the HTTP failure report.

#include <gtest/gtest.h>

#include <sstream>

#include "ObjectStore/Common/BucketNameHelper.h"
#include "ObjectStore/Common/HttpClientRequest.h"
#include "ObjectStore/Common/HttpText.h"
#include "ObjectStore/Common/ObjectStoreHelper.h"
#include "ObjectStore/Interfaces/ObjectStoreProviderConfig.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

TEST(BucketNameTest, FormatsAndJoinsAsTheRuleSays)
{
    struct Case
    {
        std::string prefix;
        std::string id;
        std::string expected; // or the error text
    };
    const std::string id53(53, 'b');
    const std::string id62(62, 'c');
    const std::string id58(58, 'd');
    const std::vector<Case> cases = {
        {"Team", "ABC", "team-abc"},
        {"", "abc", "abc"},
        {"", "ab", "Not enough information to create bucket name"},
        {"a", "", "Not enough information to create bucket name"},
        {"abc", "", "abc"},
        {"prefixabcd", id53, "prefixabc-" + id53},
        {"whatever", id62, id62},
        {"x", std::string(64, 'e'), "Volmark id is too long to for a bucket name"},
        // A prefix cut to make room keeps its "-" and gets the joiner too: existing buckets carry "--".
        {"abc-defg", id58, "abc--" + id58},
        {"My_Volmark 01!", "x1", "my-volmark-01-x1"},
    };
    for (const Case& c : cases)
    {
        std::string got;
        try
        {
            got = BucketNameHelper::ConstructBucketName(c.prefix, c.id);
        }
        catch (const std::exception& e)
        {
            got = GetExceptionInnerWhat(e);
        }
        EXPECT_EQ(got, c.expected) << c.prefix << " / " << c.id;
        if (got == c.expected && c.expected.find(' ') == std::string::npos)
        {
            EXPECT_LE(got.size(), 63u);
        }
    }
    EXPECT_EQ(BucketNameHelper::FormatStringAsBucketName("My_Volmark 01!"), "my-volmark-01");
    EXPECT_EQ(BucketNameHelper::FormatStringAsBucketName("--A--"), "a");
    EXPECT_EQ(BucketNameHelper::FormatStringAsBucketName(""), "");
    EXPECT_EQ(BucketNameHelper::FormatStringAsBucketName("\xc3\xa9t\xc3\xa9"), "t");
}

TEST(HttpTextTest, RangesAndStrippedUrls)
{
    EXPECT_EQ(CreateHttpByteRange(0, 1), "bytes=0-0");
    EXPECT_EQ(CreateHttpByteRange(100, 50), "bytes=100-149");
    EXPECT_EQ(CreateHttpByteRange(UINT64_MAX, 1), "bytes=18446744073709551615-18446744073709551615");
    // An empty range has no inclusive form: it would read "bytes=0-18446744073709551615".
    EXPECT_EQ(ThrownMessage([] { CreateHttpByteRange(0, 0); }), "A byte range cannot be empty");
    EXPECT_EQ(ThrownMessage([] { CreateHttpByteRange(2, UINT64_MAX); }), "A byte range cannot end beyond 2^64 - 1");

    EXPECT_EQ(StripQueryParams("https://h/o?X-Sig=abc?d"), "https://h/o");
    EXPECT_EQ(StripQueryParams("https://h/o"), "https://h/o");
    EXPECT_EQ(StripQueryParams("?sig"), "");
    EXPECT_EQ(StripQueryParams(""), "");
}

TEST(HttpStoreClientExceptionTest, ShowsTheUrlWithoutItsQueryAndCutsLongBodies)
{
    const std::string url = "https://store.example/bucket/key?X-Amz-Signature=secret";
    const HttpStoreClientException e(url, "GET", 503, {{"x-id", "1"}}, std::string(300, 'b'), "SlowDown");
    EXPECT_EQ(std::string(e.what()), "HTTP failure:\n"
                                     "    Request:\n"
                                     "        URL: https://store.example/bucket/key\n"
                                     "        Method: GET\n"
                                     "    Response:\n"
                                     "        Code: 503\n"
                                     "        Body: " +
                                         std::string(256, 'b') + "... (truncated)");
    EXPECT_EQ(e.GetDetails().url, url);
    EXPECT_EQ(e.GetDetails().body.size(), 300u);
    EXPECT_EQ(e.GetErrorMessage(), "SlowDown");
    EXPECT_EQ(e.GetStatusCode(), 503);

    const HttpStoreClientException whole(url, "HEAD", 404, {}, std::string(256, 'w'), "");
    EXPECT_EQ(std::string(whole.what()).substr(std::string(whole.what()).find("Body: ") + 6), std::string(256, 'w'));

    for (const int code : {408, 429, 500, 599})
        EXPECT_TRUE(HttpStoreClientException(url, "GET", code, {}, "", "").IsRetriable()) << code;
    for (const int code : {404, 416, 499, 600})
        EXPECT_FALSE(HttpStoreClientException(url, "GET", code, {}, "", "").IsRetriable()) << code;
}

TEST(RetryPolicyTest, PoliciesAndProviders)
{
    const ObjectStore::RetryOnlyRetriableErrors only;
    const ObjectStore::RetryAllErrors all;
    EXPECT_FALSE(only.IsRetriable(ObjectNotFoundException()));
    EXPECT_FALSE(only.IsRetriable(ObjectStoreConnectionResetException()));
    EXPECT_TRUE(only.IsRetriable(BucketNotFoundException()));
    EXPECT_TRUE(only.IsRetriable(ObjectStoreInaccessibleException()));
    EXPECT_TRUE(only.IsRetriable(ObjectStoreOperationCancelledException()));
    for (const ObjectStoreException& e :
         std::initializer_list<ObjectStoreException>{ObjectNotFoundException(), ObjectStoreConnectionResetException(),
                                                     BucketNotFoundException(), ObjectStoreException("x")})
        EXPECT_TRUE(all.IsRetriable(e));

    for (const char* provider : {"aws", "AWS", "ibm", "azure", "gcp", "WASABI"})
        EXPECT_NE(dynamic_cast<ObjectStore::RetryOnlyRetriableErrors*>(
                      ObjectStoreHelper::GetRetryPolicyForProvider(provider).get()),
                  nullptr)
            << provider;
    for (const char* provider : {"", "minio", "aws "})
        EXPECT_NE(
            dynamic_cast<ObjectStore::RetryAllErrors*>(ObjectStoreHelper::GetRetryPolicyForProvider(provider).get()),
            nullptr)
            << provider;
}

TEST(ConnectionParamsTest, ConfigurationChangesAndTheLoaders)
{
    EXPECT_TRUE(ObjectStoreHelper::ConfigurationChanges({}) == ObjectStoreProviderConfig());

    ObjectStoreProviderConfig config = ObjectStoreHelper::ConfigurationChanges({{"provider", "aws"},
                                                                                {"region", "eu"},
                                                                                {"endpoint", "e:9000"},
                                                                                {"accessKeyId", "A"},
                                                                                {"serverAccessKeyId", "SA"},
                                                                                {"secretKey", "K"},
                                                                                {"protocol", "http"},
                                                                                {"virtualAddressing", "false"},
                                                                                {"bucketName", "ignored"},
                                                                                {"proxyFqdn", "p.example"}});
    EXPECT_EQ(config.provider, "aws");
    EXPECT_EQ(config.region, "eu");
    EXPECT_EQ(config.endpoint, "e:9000");
    EXPECT_FALSE(config.useHttps);
    EXPECT_TRUE(config.virtualAddressing);
    EXPECT_FALSE(config.locationConstraint);
    // Without a "proxy" pair the host name sets no proxy.
    EXPECT_TRUE(config.proxy.IsDirect());
    EXPECT_TRUE((config.credentials == ObjectStoreCredentials{ObjectStoreIamCredentials{"SA", "K"}}));

    EXPECT_TRUE(ObjectStoreHelper::ConfigurationChanges({{"protocol", "HTTP"}}).useHttps);
    EXPECT_TRUE(std::holds_alternative<ObjectStoreClientStsCredentials>(
        ObjectStoreHelper::ConfigurationChanges({{"accessKeyId", "A"}, {"objectStoreCredentialsType", "sts"}})
            .credentials));
    const ObjectStoreProviderConfig proxied =
        ObjectStoreHelper::ConfigurationChanges({{"proxy", "http://10.0.0.1:3128"}, {"proxyFqdn", "p.example"}});
    EXPECT_EQ(proxied.proxy.GetProxyHost(), "10.0.0.1");
    EXPECT_EQ(proxied.proxy.GetFqdn(), "p.example");

    ObjectStoreProviderConfig other;
    other.useHttps = false;
    EXPECT_FALSE(other == ObjectStoreProviderConfig());

    EXPECT_EQ(
        ThrownMessage([] { GetCredentialsRequired<ObjectStoreIamCredentials>(ObjectStoreClientStsCredentials{}); }),
        "Missing required credentials");

    const Config::SettingList settings = {
        Config::Setting("VolmarkConfig.secretKey", "K"),
        Config::Setting("VolmarkConfig.accessKeyId", "A"),
        Config::Setting("VolmarkConfig.provider", "aws"),
        Config::Setting("VolmarkConfig.locationConstraint", uint32_t(0)),
        Config::Setting("VolmarkConfig.virtualAddressing", uint32_t(1)),
        Config::Setting("VolmarkConfig.endpoint", "e"),
        Config::Setting("VolmarkConfig.bucketName", "b"),
        Config::Setting("VolmarkConfig.serverSecretKey", "SK"),
    };
    const ConnectionParams expected = {{"accessKeyId", "A"},      {"secretKey", "K"}, {"provider", "aws"},
                                       {"virtualAddressing", ""}, {"endpoint", "e"},  {"bucketName", "b"}};
    EXPECT_EQ(ObjectStoreHelper::GetClientReconfigureParams(settings), expected);
    EXPECT_EQ(ObjectStoreHelper::LoadConfig(settings, ObjectStoreHelper::Server).front(),
              (std::pair<std::string, std::string>("serverSecretKey", "SK")));
    EXPECT_TRUE((ObjectStoreHelper::GetClientCredentials(settings) ==
                 ObjectStoreCredentials{ObjectStoreIamCredentials{"A", "K"}}));

    EXPECT_EQ(ObjectStoreHelper::CreateHeadObjectTargetKey(""), ".velor_00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(ObjectStoreHelper::CreateHeadObjectTargetKey("p/q"), "p/q/.velor_00000000-0000-0000-0000-000000000000");
}

TEST(HttpClientRequestTest, BodyAndResponseStreamStraightFromAndIntoCallerMemory)
{
    HttpClientRequest request("https://h/o?sig=1");
    request.headers["range"] = CreateHttpByteRange(4, 4);
    request.headers["content-type"] = "application/octet-stream";
    std::string body = "payload";
    request.SetContent(MemRange(body.data(), body.size()));
    char out[8] = {};
    BasicMutableBuffer buffer(out, sizeof(out));
    request.SetResponseBuffer(&buffer);

    PreparedHttpRequest prepared = request.Prepare(HttpMethod::Put);
    EXPECT_EQ(prepared.url, "https://h/o?sig=1");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"content-length", "7"}, {"content-type", "application/octet-stream"}, {"range", "bytes=4-7"}};
    EXPECT_EQ(prepared.headers, headers);
    std::ostringstream sent;
    sent << prepared.body->rdbuf();
    EXPECT_EQ(sent.str(), "payload");
    *prepared.response << "answer";
    prepared.response->flush();
    EXPECT_EQ(std::string(out, 6), "answer");

    request.SetSinkResponseBody();
    PreparedHttpRequest dropped = request.Prepare(HttpMethod::Get);
    *dropped.response << std::string(100000, 'x');
    EXPECT_TRUE(dropped.response->good());

    const PreparedHttpRequest plain = HttpClientRequest("https://h/p").Prepare(HttpMethod::Head);
    EXPECT_TRUE(plain.headers.empty());
    EXPECT_EQ(plain.body, nullptr);
}

} // namespace
