// The Azure client layer: Shared Key and account SAS signatures against a Python reference written from
// the published algorithm, and the blob calls against Azurite on 127.0.0.1.

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "Common/Encoding/Base64.h"
#include "Crypto/SecureBase64.h"
#include "ObjectStore/Azure/AzureBlobClient.h"
#include "ObjectStore/Azure/AzureSharedKey.h"
#include "ObjectStore/S3/S3Signer.h"
#include "S3TestSupport.h"
#include "TestSupport/PeerServers.h"
#include "VelorTestPaths.h"

using namespace Azure;

namespace
{
std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        else
            out.push_back(static_cast<char>(c));
    }
    return out + "\"";
}

std::string JsonObject(const std::map<std::string, std::string>& fields)
{
    std::string out = "{";
    for (const auto& [name, value] : fields)
        out += (out.size() > 1 ? ", " : "") + Json(name) + ": " + Json(value);
    return out + "}";
}

// Percent-decoding of a query component, as the service reads it.
std::string Decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size())
        {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
        else
            out.push_back(text[i]);
    }
    return out;
}

// The reference's input line for a request as the layer would send it: its encoded path, its decoded
// query and its headers, read back from the URL and header list.
std::string ReferenceLine(const CurlRequest& request, const std::string& account, const std::string& keyBase64)
{
    const auto scheme = request.url.find("://");
    const auto pathStart = request.url.find('/', scheme + 3);
    const auto queryStart = request.url.find('?');
    const std::string path = request.url.substr(pathStart, queryStart - pathStart);
    std::map<std::string, std::string> query;
    if (queryStart != std::string::npos)
    {
        std::istringstream parts(request.url.substr(queryStart + 1));
        std::string part;
        while (std::getline(parts, part, '&'))
        {
            const auto eq = part.find('=');
            query[Decode(part.substr(0, eq))] = eq == std::string::npos ? "" : Decode(part.substr(eq + 1));
        }
    }
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : request.headers)
        if (name != "Authorization")
            headers[name] = value;
    return "{\"kind\": \"sharedkey\", \"key\": " + Json(keyBase64) + ", \"account\": " + Json(account) +
           ", \"method\": " + Json(request.method) + ", \"path\": " + Json(path) + ", \"query\": " + JsonObject(query) +
           ", \"headers\": " + JsonObject(headers) + "}\n";
}

std::string AuthorizationOf(const CurlRequest& request)
{
    for (const auto& [name, value] : request.headers)
        if (name == "Authorization")
            return value;
    return {};
}

const std::string OTHER_KEY = ToBase64SingleLine("a key of some account, 64 bytes long .......................!");
} // namespace

TEST(AzureSharedKeyTest, EveryRequestOfTheLayerMatchesTheReference)
{
    struct Case
    {
        std::string account;
        std::string keyBase64;
        std::string endpoint;
        std::string method;
        std::string container;
        std::string blob;
        std::map<std::string, std::string> query;
        std::map<std::string, std::string> headers;
    };
    const std::string date = "Thu, 17 Dec 2026 07:00:00 GMT";
    const std::string devKey = StorageAccount::DEVELOPMENT_KEY;
    const std::string emulator = StorageAccount::DEVELOPMENT_BLOB_ENDPOINT;
    const std::string cloud = "https://acct.blob.core.windows.net";
    const std::vector<Case> cases = {
        // The emulator's path names the account, which the canonical resource then names twice.
        {"devstoreaccount1", devKey, emulator, "HEAD", "ctr", "", {{"restype", "container"}}, {}},
        {"devstoreaccount1", devKey, emulator, "PUT", "ctr", "", {{"restype", "container"}}, {{"content-length", "0"}}},
        {"devstoreaccount1", devKey, emulator, "DELETE", "ctr", "", {{"restype", "container"}}, {}},
        {"acct", OTHER_KEY, cloud, "GET", "ctr", "dir/a b+c.bin", {}, {{"x-ms-range", "bytes=100-4195"}}},
        {"acct",
         OTHER_KEY,
         cloud,
         "PUT",
         "ctr",
         "dir/obj",
         {},
         {{"x-ms-blob-type", "BlockBlob"}, {"content-type", "application/octet-stream"}, {"content-length", "5"}}},
        // An empty blob signs an empty Content-Length.
        {"acct",
         OTHER_KEY,
         cloud,
         "PUT",
         "ctr",
         "empty",
         {},
         {{"x-ms-blob-type", "BlockBlob"}, {"content-type", "application/octet-stream"}, {"content-length", "0"}}},
        {"acct", OTHER_KEY, cloud, "HEAD", "ctr", "dir/obj", {}, {}},
        {"acct", OTHER_KEY, cloud, "DELETE", "ctr", "dir/obj", {}, {}},
        {"devstoreaccount1",
         devKey,
         emulator,
         "GET",
         "ctr",
         "",
         {{"restype", "container"},
          {"comp", "list"},
          {"maxresults", "1000"},
          {"prefix", "a dir/x+y"},
          {"marker", "2!96!MDAwMDI0IWEgZGlyL3grMjAhMDAwMDI4ITk5OTktMTItMzFUMjM6NTk6NTkuOTk5OTk5OVoh"}},
         {}},
    };
    std::string input;
    std::vector<std::string> ours;
    for (const Case& c : cases)
    {
        const AzureBlobClient client(
            StorageAccount::FromSuffix(c.account, SecureFromBase64(c.keyBase64), c.endpoint, true),
            BlobRequestOptions());
        const CurlRequest request = client.Build(c.method, c.container, c.blob, c.query, c.headers, date);
        input += ReferenceLine(request, c.account, c.keyBase64);
        ours.push_back(AuthorizationOf(request));
    }
    const std::string expected = RunPython(std::string(VELOR_TEST_DATA_DIR) + "/azure_sharedkey.py", input);
    ASSERT_FALSE(expected.empty()) << "the Python reference did not run";
    std::istringstream lines(expected);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(ours[i], line) << cases[i].method << " " << cases[i].container << "/" << cases[i].blob;
    }
}

TEST(AzureSharedKeyTest, AccountSasMatchesTheReference)
{
    std::vector<AccountSasPolicy> policies(3);
    policies[0].expiry = "2026-12-17T08:00:00Z";
    policies[1].expiry = "2030-01-01T00:00:00Z";
    policies[1].start = "2029-12-31T00:00:00Z";
    policies[1].ip = "127.0.0.1";
    policies[1].protocols = "https";
    policies[2].expiry = "2026-12-17T08:00:00Z";
    policies[2].permissions = "rwdlac";
    policies[2].encryptionScope = "scope1";
    std::string input;
    for (const AccountSasPolicy& p : policies)
        input += JsonObject({{"kind", "sas"},
                             {"key", OTHER_KEY},
                             {"account", "acct"},
                             {"sp", p.permissions},
                             {"ss", p.services},
                             {"srt", p.resourceTypes},
                             {"st", p.start},
                             {"se", p.expiry},
                             {"sip", p.ip},
                             {"spr", p.protocols},
                             {"sv", p.version},
                             {"ses", p.encryptionScope}}) +
                 "\n";
    const std::string expected = RunPython(std::string(VELOR_TEST_DATA_DIR) + "/azure_sharedkey.py", input);
    ASSERT_FALSE(expected.empty()) << "the Python reference did not run";
    std::istringstream lines(expected);
    for (const AccountSasPolicy& p : policies)
    {
        std::string signature;
        std::getline(lines, signature);
        const std::string token = AzureSharedKey::AccountSas("acct", SecureFromBase64(OTHER_KEY), p);
        EXPECT_NE(token.find("&sig=" + S3::S3Signer::UriEncode(signature, false)), std::string::npos) << token;
        EXPECT_EQ(token.rfind("sv=" + std::string(API_VERSION) + "&ss=b&srt=o&sp=", 0), 0u) << token;
    }
}

namespace
{
class AzureLayerPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        m_server = PeerServer::StartAzurite(0, &why);
        if (!m_server)
        {
            VELOR_PEER_DID_NOT_START(why);
        }
        m_client = MakeClient(StorageAccount::DEVELOPMENT_KEY);
        ASSERT_TRUE(Call([&](auto done) { m_client->CreateContainer(CONTAINER, done); }).success);
    }

    std::unique_ptr<AzureBlobClient> MakeClient(const std::string& keyBase64) const
    {
        return std::make_unique<AzureBlobClient>(
            StorageAccount::FromSuffix(StorageAccount::DEVELOPMENT_ACCOUNT, SecureFromBase64(keyBase64),
                                       "http://" + m_server->Endpoint() + "/devstoreaccount1", false),
            BlobRequestOptions());
    }

    template <class Start> static BlobOutcome Call(Start&& start)
    {
        std::promise<BlobOutcome> promise;
        start([&promise](BlobOutcome&& outcome) { promise.set_value(std::move(outcome)); });
        return promise.get_future().get();
    }
    BlobOutcome Put(const std::string& blob, const std::string& bytes)
    {
        return Call([&](auto done) { m_client->PutBlob(CONTAINER, blob, bytes.data(), bytes.size(), {}, done); });
    }
    std::string Get(const std::string& blob, size_t size, uint64_t offset, BlobOutcome* outcome = nullptr)
    {
        std::string memory(size, '#');
        BlobOutcome got =
            Call([&](auto done) { m_client->GetBlob(CONTAINER, blob, memory.data(), size, offset, {}, done); });
        EXPECT_TRUE(got.success) << got.statusCode << " " << got.errorCode;
        memory.resize(got.bytes);
        if (outcome)
            *outcome = got;
        return memory;
    }

    static constexpr const char* CONTAINER = "velor-layer";
    std::unique_ptr<PeerServer> m_server;
    std::unique_ptr<AzureBlobClient> m_client;
};
} // namespace

TEST_F(AzureLayerPeerTest, BlobsRoundTripWithRangesAndTheirEnd)
{
    std::string bytes(100, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    ASSERT_TRUE(Put("dir/a b+c", bytes).success);
    ASSERT_TRUE(Put("empty", "").success);
    struct Range
    {
        size_t size;
        uint64_t offset;
        std::string expected;
    };
    const std::vector<Range> ranges = {
        {100, 0, bytes},
        {10, 0, bytes.substr(0, 10)},
        {4096, 50, bytes.substr(50)},
        {1, 99, bytes.substr(99)},
        {10, 100, ""},
        {10, 5000, ""},
    };
    for (const Range& r : ranges)
        EXPECT_EQ(Get("dir/a b+c", r.size, r.offset), r.expected) << r.size << "@" << r.offset;

    const BlobOutcome head = Call([&](auto done) { m_client->GetBlobProperties(CONTAINER, "dir/a b+c", {}, done); });
    ASSERT_TRUE(head.success);
    EXPECT_EQ(head.properties.size, 100);
    EXPECT_GT(head.properties.lastModifiedSeconds, 1700000000);
    EXPECT_EQ(Call([&](auto done) { m_client->GetBlobProperties(CONTAINER, "empty", {}, done); }).properties.size, 0);

    const BlobOutcome list = Call([&](auto done) { m_client->ListBlobs(CONTAINER, "dir/", "", {}, done); });
    ASSERT_TRUE(list.success);
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].name, "dir/a b+c");
    EXPECT_EQ(list.items[0].size, 100);
    EXPECT_EQ(list.items[0].lastModifiedSeconds, head.properties.lastModifiedSeconds);
    EXPECT_TRUE(list.nextMarker.empty());

    EXPECT_TRUE(Call([&](auto done) { m_client->DeleteBlob(CONTAINER, "dir/a b+c", {}, done); }).success);
}

TEST_F(AzureLayerPeerTest, FailuresCarryTheServiceCodes)
{
    struct Case
    {
        std::string what;
        std::function<BlobOutcome()> call;
        long status;
        std::string code;
    };
    char scratch[8];
    const std::vector<Case> cases = {
        {"HEAD of a missing blob",
         [&] { return Call([&](auto done) { m_client->GetBlobProperties(CONTAINER, "missing", {}, done); }); }, 404,
         "BlobNotFound"},
        {"HEAD in a missing container",
         [&] { return Call([&](auto done) { m_client->GetBlobProperties("nothere", "x", {}, done); }); }, 404,
         "ContainerNotFound"},
        {"GET of a missing blob",
         [&] { return Call([&](auto done) { m_client->GetBlob(CONTAINER, "missing", scratch, 8, 0, {}, done); }); },
         404, "BlobNotFound"},
        {"DELETE of a missing blob",
         [&] { return Call([&](auto done) { m_client->DeleteBlob(CONTAINER, "missing", {}, done); }); }, 404,
         "BlobNotFound"},
        {"a container name with \"--\"",
         [&] { return Call([&](auto done) { m_client->CreateContainer("abc--def", done); }); }, 400,
         "InvalidResourceName"},
        {"a wrong account key",
         [&]
         {
             auto wrong = MakeClient(OTHER_KEY);
             return Call([&](auto done) { wrong->GetBlobProperties(CONTAINER, "x", {}, done); });
         },
         403, "AuthorizationFailure"},
    };
    for (const Case& c : cases)
    {
        const BlobOutcome outcome = c.call();
        EXPECT_FALSE(outcome.success) << c.what;
        EXPECT_EQ(outcome.statusCode, c.status) << c.what;
        EXPECT_EQ(outcome.errorCode, c.code) << c.what;
    }

    // Existence answers instead of failing; creating what exists answers false.
    EXPECT_FALSE(Call([&](auto done) { m_client->ContainerExists("nothere", {}, done); }).boolValue);
    const BlobOutcome exists = Call([&](auto done) { m_client->ContainerExists(CONTAINER, {}, done); });
    EXPECT_TRUE(exists.success && exists.boolValue);
    const BlobOutcome again = Call([&](auto done) { m_client->CreateContainer(CONTAINER, done); });
    EXPECT_TRUE(again.success);
    EXPECT_FALSE(again.boolValue);
}

TEST_F(AzureLayerPeerTest, ListingPagesFollowTheMarker)
{
    for (int i = 0; i < 1005; ++i)
        ASSERT_TRUE(Put("p/" + std::to_string(10000 + i), "x").success);
    std::vector<size_t> pages;
    std::string marker;
    do
    {
        const BlobOutcome page = Call([&](auto done) { m_client->ListBlobs(CONTAINER, "p/", marker, {}, done); });
        ASSERT_TRUE(page.success);
        pages.push_back(page.items.size());
        marker = page.nextMarker;
    } while (!marker.empty());
    EXPECT_EQ(pages, (std::vector<size_t>{1000, 5}));
}
