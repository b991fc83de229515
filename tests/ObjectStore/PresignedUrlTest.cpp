// Presigned URLs of external data stores: one generator per key id, the URL's lifetime from the record,
// the pointer fields encrypted and read back, the registry's failures; the URL read from s3rver.

#include <gtest/gtest.h>

#include <map>

#include "Crypto/SecureString.h"
#include "Metadata/MetadataExceptions.h"
#include "ObjectStore/Curl/CurlClient.h"
#include "ObjectStore/PresignedUrl/ClientPresignedUrlHelper.h"
#include "ObjectStore/PresignedUrl/S3PresignedUrlGenerator.h"
#include "S3TestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PeerServers.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
// The registry's lookups over a map; a record can go missing while its key id stays.
class MapDataStores : public DataStoresManager
{
public:
    struct Entry
    {
        DataStoreKeyId keyId;
        std::optional<S3DataStore> store;
    };
    explicit MapDataStores(std::map<std::string, Entry> entries) : m_entries(std::move(entries)) {}

    std::optional<std::string> GetName(const DataStoreKeyId& keyId) const override
    {
        for (const auto& [name, entry] : m_entries)
            if (entry.keyId == keyId)
                return name;
        return std::nullopt;
    }
    std::optional<DataStoreKeyId> GetKeyId(const std::string& name) const override
    {
        auto found = m_entries.find(name);
        return found == m_entries.end() ? std::nullopt : std::optional<DataStoreKeyId>(found->second.keyId);
    }
    std::optional<DataStoreInfo> Get(const std::string& name) const override
    {
        auto found = m_entries.find(name);
        if (found == m_entries.end() || !found->second.store)
            return std::nullopt;
        return DataStoreInfo{name, found->second.keyId, 0, *found->second.store};
    }

    DataStoreInfo Add(const std::string&, const DataStore&) const override { Refuse(); }
    void Remove(const std::string&) const override { Refuse(); }
    std::vector<DataStoreInfo> List() const override { Refuse(); }
    std::vector<FileId> GetLinkedFilesById(const DataStoreKeyId&, std::optional<uint32_t>) const override { Refuse(); }
    ListLinkedFilesResult GetLinkedFilesByName(const std::string&, uint32_t,
                                               const std::optional<CursorState>&) const override
    {
        Refuse();
    }
    DataStoreInfo InitializeRekey(const std::string&, const std::string&, const ConstTuple&,
                                  const ConstTuple&) const override
    {
        Refuse();
    }
    void CreateRekey(const DataStoreRekey&, const std::string&) const override { Refuse(); }
    void MarkRekeyForGc(const DataStoreRekey&) const override { Refuse(); }
    std::vector<DataStoreRekeyEntry> GetRekeys() const override { Refuse(); }

private:
    [[noreturn]] static void Refuse() { throw std::logic_error("not used by the presigned URL helpers"); }
    std::map<std::string, Entry> m_entries;
};

DataStoreKeyId Id(uint8_t last)
{
    DataStoreKeyId id{};
    id.data[15] = last;
    return id;
}

S3DataStore Store(const std::string& endpoint, uint32_t minutes, const std::string& accessKey)
{
    S3DataStore store;
    store.accessKey = accessKey;
    store.bucket = "external";
    store.region = "us-east-1";
    store.endpoint = endpoint;
    store.urlExpirationMinutes = minutes;
    store.useHttps = false;
    return store;
}

std::unique_ptr<Config::CommonConfigKeyHelper> CommonKey(bool present)
{
    auto helper = std::make_unique<Config::CommonConfigKeyHelper>();
    if (present)
        helper->SetCommonConfigKey(ToSecureString(std::string(32, '\x5a')));
    return helper;
}

struct Fixture
{
    explicit Fixture(const std::string& endpoint = "127.0.0.1:9", bool commonKey = true,
                     const std::string& accessKey = "AKSTORE", const std::string& secret = "secret-of-AKSTORE")
        : capture("presigned", LogLevel::Debug),
          helper(&capture.GetLogger(), CommonKey(commonKey),
                 std::make_unique<MapDataStores>(std::map<std::string, MapDataStores::Entry>{
                     {"photos", {Id(1), Store(endpoint, 60, accessKey)}}, {"orphan", {Id(2), std::nullopt}}}),
                 [this, secret](const S3DataStore&)
                 {
                     ++secretLookups;
                     return secret;
                 })
    {
    }
    LogCapture capture;
    int secretLookups = 0;
    ClientPresignedUrlHelper helper;
};
} // namespace

TEST(PresignedUrlTest, OneGeneratorPerStoreAndTheFieldsComeBack)
{
    Fixture f;
    const auto first = f.helper.GenerateUrl("dir/a b.bin", "photos");
    const auto second = f.helper.GenerateUrl("dir/a b.bin", "photos");
    EXPECT_EQ(f.capture.Count("Created S3PresignedUrlGenerator for data store 'photos'"), 1u) << f.capture.All();
    EXPECT_EQ(f.secretLookups, 1);
    EXPECT_EQ(first.keyId, Id(1));
    EXPECT_EQ(first.iv.size(), 12u);
    EXPECT_NE(first.iv, second.iv);
    EXPECT_NE(first.encryptedKey, "dir/a b.bin");

    const auto info = f.helper.GetExternalFileInfo({first.encryptedUrl, first.encryptedKey, first.iv, first.keyId});
    EXPECT_EQ(info.key, "dir/a b.bin");
    EXPECT_EQ(info.dataStoreName, std::optional<std::string>("photos"));
    EXPECT_EQ(info.url.rfind("http://127.0.0.1:9/external/dir/a%20b.bin?", 0), 0u) << info.url;
    // 60 minutes in the record: an hour in the URL.
    EXPECT_NE(info.url.find("X-Amz-Expires=3600"), std::string::npos) << info.url;
    EXPECT_NE(info.url.find("X-Amz-Credential=AKSTORE%2F"), std::string::npos) << info.url;
    EXPECT_EQ(info.url.find("secret-of"), std::string::npos);

    const std::string head = f.helper.GenerateHeadUrl("dir/a b.bin", "photos");
    EXPECT_NE(head.find("X-Amz-Signature="), std::string::npos);
    EXPECT_NE(head, info.url) << "HEAD signs another method";
}

TEST(PresignedUrlTest, RegistryAndKeyFailures)
{
    struct Case
    {
        std::string what;
        bool commonKey;
        std::function<void(ClientPresignedUrlHelper&)> call;
        std::string message;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"a name not registered", true, [](auto& h) { h.GenerateUrl("k", "nothing"); },
         "Data store with name nothing does not exist", ""},
        {"a key id without its record", true, [](auto& h) { h.GenerateHeadUrl("k", "orphan"); },
         "Data store with name orphan does not exist", "Data store 'orphan' not found after successful key ID lookup"},
        {"no common key", false, [](auto& h) { h.GenerateUrl("k", "photos"); }, "Common config key is missing!", ""},
        {"no common key for a HEAD URL", false, [](auto& h) { h.GenerateHeadUrl("k", "photos"); }, NOTHING_THROWN, ""},
    };
    for (const Case& c : cases)
    {
        Fixture f("127.0.0.1:9", c.commonKey);
        EXPECT_EQ(ThrownMessage([&] { c.call(f.helper); }), c.message) << c.what;
        if (!c.logged.empty())
            EXPECT_EQ(f.capture.Count(c.logged, LogLevel::Error), 1u) << c.what << f.capture.All();
    }
    ObjectStoreProviderConfig sts;
    sts.credentials = ObjectStoreClientStsCredentials{};
    EXPECT_EQ(ThrownMessage([&] { S3PresignedUrlGenerator("b", sts, nullptr); }), "Missing required credentials");
}

TEST(PresignedUrlTest, TheUrlReadsTheObjectFromS3rver)
{
    std::string why;
    auto server = PeerServer::StartS3rver(&why);
    if (!server)
    {
        VELOR_PEER_DID_NOT_START(why);
    }
    {
        S3StoreHarness harness(LocalS3Config(server->Endpoint()));
        harness.store->CreateBucket("external", "");
        const std::string bytes = "linked object";
        harness.store->PutObject("external", "dir/a b.bin", MemRange(bytes.data(), bytes.size()),
                                 ObjectStoreRetryStrategy::NoRetry);
    }
    // s3rver knows its own key pair.
    Fixture f(server->Endpoint(), true, "S3RVER", "S3RVER");
    const auto data = f.helper.GenerateUrl("dir/a b.bin", "photos");
    const auto info = f.helper.GetExternalFileInfo({data.encryptedUrl, data.encryptedKey, data.iv, data.keyId});
    CurlClient curl(CurlClientConfig{});
    auto get = [&](const std::string& url)
    {
        CurlRequest request;
        request.url = url;
        return curl.Send(std::move(request));
    };
    const CurlResponse response = get(info.url);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "linked object");
    // s3rver checks the key id, not the signature, which the botocore comparison of the signer covers.
    EXPECT_EQ(get(info.url.substr(0, info.url.find("X-Amz-Credential=S3RVER")) + "X-Amz-Credential=NOBODY" +
                  info.url.substr(info.url.find("%2F", info.url.find("X-Amz-Credential="))))
                  .statusCode,
              403);
}
