#include <gtest/gtest.h>

#include <thread>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>

#include "Crypto/CryptoTuple.h"
#include "Crypto/RSACryptoHelper.h"
#include "EngineDouble.h"
#include "Metadata/DataStores/DataStoreTypes.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Sdk/Api/Handles.h"
#include "Sdk/Connect.h"
#include "Sdk/DaemonImpl.h"
#include "Sdk/DataStoresManager.h"
#include "Telemetry/V6/TelemetryKeyValueHelper.h"
#include "velor.h"

using VelorNativeSdk::Connect;

namespace
{
std::shared_ptr<RSACryptoHelper> AdminKey()
{
    static std::shared_ptr<RSACryptoHelper> key = RSACryptoHelper::Create(VolmarkV10);
    return key;
}

const RSACryptoHelper& HubKey()
{
    static std::unique_ptr<RSACryptoHelper> key = RSACryptoHelper::Create(VolmarkV10);
    return *key;
}

std::vector<FileId> Files(size_t n)
{
    std::vector<FileId> files;
    for (size_t i = 0; i < n; ++i)
        files.emplace_back(Version(NodeId(3), 1000 + i));
    return files;
}

class ConnectApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetScript();
        Script().adminGroupCrypto = AdminKey();
        Script().hubRsaPublicKey = HubKey().GetCipher().WritePublicKey();
        link = MakeLinkedContext();
        volmark = new velor_volmark{{}, link, "id", "name"};
        velor_clear_error();
    }
    void TearDown() override
    {
        if (link)
            link->TearDown();
        velor_volmark_destroy(volmark);
    }

    Connect& C() { return *link->GetConnect(); }
    size_t RecordsInStore()
    {
        size_t n = 0;
        auto it = CurrentMetadata().GetIterator(KeyRangeQuery(ExternalFilesKvHelper::DataStores::MakeKeyRange(),
                                                              KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
        for (it->MoveFirst(); it->IsValid(); it->MoveNext())
            ++n;
        return n;
    }
    Connect::DataStoreInfoResult Add(const std::string& name, const std::string& endpoint = "", uint32_t minutes = 5000,
                                     bool virtualAddressing = true)
    {
        return C().AddDataStore(name, "AK", SecureString("SK-" + name), "bucket", "eu-1", endpoint, minutes,
                                virtualAddressing);
    }

    std::shared_ptr<VelorNativeSdk::LinkContext> link;
    velor_volmark* volmark = nullptr;
};

// Answers HEAD requests: 200 when the request was signed with the access key "GOOD", else 403.
class HeadHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit HeadHandler(std::vector<std::string>* seen) : m_seen(seen) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        const std::string auth = request.get("Authorization", "");
        m_seen->push_back(request.getMethod() + " " + request.getURI());
        response.setStatus(auth.find("Credential=GOOD/") != std::string::npos
                               ? Poco::Net::HTTPResponse::HTTP_OK
                               : Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
        response.setContentLength(0);
        response.send();
    }

private:
    std::vector<std::string>* m_seen;
};

class HeadFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit HeadFactory(std::vector<std::string>* seen) : m_seen(seen) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new HeadHandler(m_seen);
    }

private:
    std::vector<std::string>* m_seen;
};
} // namespace

TEST_F(ConnectApiTest, OnlyAdministratorsGetAConnectHandle)
{
    Script().adminGroupCrypto.reset();
    EXPECT_EQ(velor_get_connect(volmark), nullptr);
    EXPECT_STREQ(velor_last_error(), "Connect is not available: user is not an admin");
    EXPECT_EQ(velor_get_connect(nullptr), nullptr);
    EXPECT_STREQ(velor_last_error(), "Invalid volmark handle");
    EXPECT_EQ(velor_connect_are_data_stores_available(nullptr), -1);
    EXPECT_STREQ(velor_last_error(), "Invalid connect handle");
    Script().adminGroupCrypto = AdminKey();
    velor_connect* connect = velor_get_connect(volmark);
    ASSERT_NE(connect, nullptr) << velor_last_error();
    EXPECT_EQ(velor_connect_are_data_stores_available(connect), 0); // never configured
    link->TearDown();
    link.reset();
    EXPECT_EQ(velor_connect_are_data_stores_available(connect), -1);
    EXPECT_STREQ(velor_last_error(), "Not linked to volmark");
    velor_connect_destroy(connect);
}

TEST_F(ConnectApiTest, DataStoresThroughTheIterator)
{
    velor_connect* connect = velor_get_connect(volmark);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(velor_connect_add_data_store(connect, "s3", "AK", "SK", "b", "r", "HTTPS://Minio.local:9000", 5000, 1), 0)
        << velor_last_error();
    EXPECT_EQ(velor_connect_add_data_store(connect, "bad", "AK", "SK", "b", "r", "", 0, 0), -1);
    EXPECT_STREQ(velor_last_error(), "\x01"
                                     "DataStoresException\x02urlExpirationMinutes must be at least 4320");

    velor_ds_iter* list = velor_connect_list_data_stores(connect);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(velor_ds_iter_next(list), 1);
    EXPECT_STREQ(velor_ds_iter_name(list), "s3");
    EXPECT_STREQ(velor_ds_iter_secret_key(list), "");
    EXPECT_STREQ(velor_ds_iter_endpoint(list), "https://Minio.local:9000");
    EXPECT_EQ(velor_ds_iter_url_expiration(list), 5000u);
    EXPECT_EQ(velor_ds_iter_use_virtual_addressing(list), 1);
    EXPECT_STREQ(velor_ds_iter_kind(list), "S3DataStore");
    EXPECT_STREQ(velor_ds_iter_rekey_state(list), "no_rekey");
    EXPECT_EQ(velor_ds_iter_next(list), 0);
    velor_ds_iter_destroy(list);

    velor_ds_iter* one = velor_connect_get_data_store(connect, "s3");
    ASSERT_EQ(velor_ds_iter_next(one), 1);
    EXPECT_STREQ(velor_ds_iter_secret_key(one), "SK");
    velor_ds_iter_destroy(one);
    velor_ds_iter* none = velor_connect_get_data_store(connect, "nope");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(velor_ds_iter_next(none), 0);
    velor_ds_iter_destroy(none);
    velor_connect_destroy(connect);
}

TEST_F(ConnectApiTest, SecretKeysAreStoredOnlyEncryptedForHubAndAdministrators)
{
    Add("s3");
    const auto info = link->GetClientDaemon().CreateDataStoresManager()->Get("s3");
    ASSERT_TRUE(info);
    const auto& s3 = std::get<S3DataStore>(info->store);
    EXPECT_EQ(CryptoTuple::Decrypt(HubKey(), s3.hubSecretKey).Get(0).TextAsString(), "SK-s3");
    EXPECT_EQ(CryptoTuple::Decrypt(*AdminKey(), s3.adminSecretKey).Get(0).TextAsString(), "SK-s3");
    // No stored byte holds the clear key.
    auto it = CurrentMetadata().GetIterator(
        KeyRangeQuery(TupleRange::EntireRange, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        EXPECT_EQ(it->GetValue().ToString().find("SK-s3"), std::string::npos);
    EXPECT_EQ(C().ListDataStores().at(0).secretKey, "");
    EXPECT_EQ(C().GetDataStore("s3")->secretKey, "SK-s3");
}

TEST_F(ConnectApiTest, EndpointsAreCheckedUnderTheLockAndRefusalsWriteNothing)
{
    struct Case
    {
        std::string endpoint;
        std::string shown; // empty with an error
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"HTTPS://Host.Example:9000/p", "https://Host.Example:9000/p", ""},
        {"http://h", "http://h", ""},
        {"ftp://h", "", "Endpoint must use http:// or https:// scheme: ftp://h"},
        {"://h", "", "Endpoint must use http:// or https:// scheme: ://h"},
        {"http://", "", "Endpoint must include a host after the scheme: http://"},
        {"host:9000", "", "Endpoint must include scheme (http:// or https://): host:9000"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string name = "s" + std::to_string(n++);
        const size_t before = RecordsInStore();
        const size_t telemetry = Script().Count("telemetry");
        try
        {
            const auto result = Add(name, c.endpoint);
            EXPECT_TRUE(c.error.empty()) << c.endpoint;
            EXPECT_EQ(result.endpoint, c.shown) << c.endpoint;
            EXPECT_EQ(RecordsInStore(), before + 1);
            EXPECT_EQ(Script().Count("telemetry"), telemetry + 1);
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_EQ(GetExceptionInnerWhat(e), c.error) << c.endpoint;
            EXPECT_EQ(RecordsInStore(), before);
            EXPECT_EQ(Script().Count("telemetry"), telemetry);
        }
        EXPECT_EQ(Script().Count("lock"), Script().Count("unlock")) << c.endpoint;
    }
    // The empty endpoint is stored as https with no host part.
    const auto info = link->GetClientDaemon().CreateDataStoresManager()->Get("s0");
    EXPECT_TRUE(std::get<S3DataStore>(info->store).useHttps);
    // The lock is the exclusive lock over the data-store records, owned by this node.
    ASSERT_FALSE(Script().locks.empty());
    const auto& lock = Script().locks.front();
    EXPECT_EQ(lock.waitTime, std::chrono::seconds(30));
    ASSERT_EQ(lock.ranges.size(), 1u);
    EXPECT_EQ(lock.ranges[0].type, KeyRangeLocking::LockType::Exclusive);
    EXPECT_EQ(lock.ranges[0].owner.nodeId, NodeId(7));
    EXPECT_EQ(lock.ranges[0].range, ExternalFilesKvHelper::DataStores::MakeKeyRange());
}

TEST_F(ConnectApiTest, RegistryRefusalsAndLockFailures)
{
    Add("s3");
    EXPECT_THROW(Add("s3"), DataStoreAlreadyExistsException);
    EXPECT_THROW(Add("", "", 5000), DataStoresException);
    EXPECT_THROW(Add("x", "", 10081), DataStoresException);
    EXPECT_THROW(C().RemoveDataStore("nope"), DataStoreNotFoundException);
    Script().linkedFiles["s3"] = Files(1);
    EXPECT_THROW(C().RemoveDataStore("s3"), DataStoreHasLinkedFilesException);
    Script().linkedFiles["s3"].clear();
    Script().grantLock = false;
    try
    {
        C().RemoveDataStore("s3");
        ADD_FAILURE();
    }
    catch (const LockingException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Failed to acquire data stores lock");
    }
    Script().grantLock = true;
    C().RemoveDataStore("s3");
    EXPECT_TRUE(C().ListDataStores().empty());
    EXPECT_EQ(Script().lockHolders, 0);
}

TEST_F(ConnectApiTest, ChangesRunOneAtATimeInTheProcess)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 5; ++i)
                    Add("t" + std::to_string(t) + "-" + std::to_string(i));
            });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(C().ListDataStores().size(), 20u);
    EXPECT_EQ(Script().maxLockHolders, 1);
    EXPECT_EQ(Script().lockHolders, 0);
}

TEST_F(ConnectApiTest, FailedTelemetryDoesNotFailTheChange)
{
    Script().failTelemetry = true;
    Add("s3");
    C().RemoveDataStore("s3");
    EXPECT_EQ(Script().Count("telemetry"), 0u);
    Script().failTelemetry = false;
    Add("s4");
    EXPECT_EQ(Script().Count("telemetry"), 1u);
}

TEST_F(ConnectApiTest, RekeyProbesTheNewCredentialsOnALinkedObject)
{
    std::vector<std::string> seen;
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::HTTPServer server(new HeadFactory(&seen), socket, new Poco::Net::HTTPServerParams);
    server.start();
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(socket.address().port());

    Add("s3", endpoint, 5000, false);
    const std::string oldKeyId = C().ListDataStores().at(0).keyId;
    // No file points into the store: accepted without a request.
    Script().linkedFiles["s3"] = {};
    C().RekeyDataStore("s3", "ANY", SecureString("x"));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(C().ListDataStores().at(0).rekeyState, "in_progress");
    EXPECT_NE(C().ListDataStores().at(0).keyId, oldKeyId);

    Script().linkedFiles["s3"] = Files(3);
    const size_t records = RecordsInStore();
    try
    {
        C().RekeyDataStore("s3", "BAD", SecureString("y"));
        ADD_FAILURE();
    }
    catch (const DataStoresException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Failed to validate credentials: HTTP 403");
    }
    EXPECT_EQ(C().ListDataStores().at(0).accessKey, "ANY");
    EXPECT_EQ(RecordsInStore(), records);
    C().RekeyDataStore("s3", "GOOD", SecureString("z"));
    EXPECT_EQ(C().ListDataStores().at(0).accessKey, "GOOD");
    EXPECT_EQ(C().GetDataStore("s3")->secretKey, "z");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "HEAD /bucket/object-3%3A1000"); // path style, the first linked file's object
    EXPECT_THROW(C().RekeyDataStore("nope", "GOOD", SecureString("z")), DataStoreNotFoundException);
    server.stop();
}

TEST_F(ConnectApiTest, ExternalFilesAndPagingThroughTheHub)
{
    velor_connect* connect = velor_get_connect(volmark);
    EXPECT_EQ(velor_connect_link_file(connect, "/a", "s3", "obj", -1, "ignored"), 0);
    EXPECT_EQ(velor_connect_link_file(connect, "/b", "s3", "obj", 0, "md5"), 0);
    EXPECT_EQ(velor_connect_link_http_file(connect, "/h", "https://x/y", 12), 0);
    EXPECT_EQ(Script().externalCalls,
              (std::vector<std::string>{"object /a s3 obj none", "object /b s3 obj 0 md5", "http /h https://x/y 12"}));
    CurrentFileSystem().files["/a"] = "";
    EXPECT_EQ(velor_connect_unlink_file(connect, "/a"), 0);
    EXPECT_FALSE(CurrentFileSystem().files.count("/a"));

    Script().linkedFiles["s3"] = Files(5);
    Add("s3");
    EXPECT_EQ(velor_connect_count_external_files(connect, "s3"), 5u);
    std::vector<uint64_t> ids;
    std::vector<std::string> paths;
    std::string cursor;
    int pages = 0;
    while (true)
    {
        velor_ef_iter* page = velor_connect_list_external_files(connect, "s3", 2, cursor.c_str());
        ASSERT_NE(page, nullptr) << velor_last_error();
        while (velor_ef_iter_next(page) == 1)
        {
            ids.push_back(velor_ef_iter_file_id(page));
            paths.push_back(velor_ef_iter_path(page));
        }
        const bool more = velor_ef_iter_has_more(page) == 1;
        cursor = velor_ef_iter_cursor(page);
        velor_ef_iter_destroy(page);
        ++pages;
        if (!more)
            break;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(cursor, "");
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[0], Files(1)[0].ToExternal().value);
    EXPECT_EQ(paths[0], "/linked/3:1000@4294967295");
    // The second page continued from the first page's last file.
    const ProcParams& second = Script().procCalls.at(2);
    EXPECT_EQ(second.name, "ListExternalFilesByDataStoreName");
    EXPECT_EQ(second.second.ElementCount(), 2u);
    EXPECT_EQ(FileId::FromTupleElement(second.second.Get(1)), Files(2)[1]);

    EXPECT_EQ(velor_connect_list_external_files(connect, "s3", 2, "no-bar"), nullptr);
    EXPECT_STREQ(velor_last_error(), "Invalid cursor token");
    EXPECT_EQ(velor_connect_list_external_files(connect, "other", 2, ""), nullptr);
    EXPECT_STREQ(velor_last_error(), "\x01"
                                     "DataStoreNotFoundException\x02"
                                     "Data store with name other does not exist");

    // A count of 0 is also the failure value: only the last error tells an empty store from a failure.
    Add("empty");
    velor_clear_error();
    EXPECT_EQ(velor_connect_count_external_files(connect, "empty"), 0u);
    EXPECT_STREQ(velor_last_error(), "");
    EXPECT_EQ(velor_connect_count_external_files(connect, "other"), 0u);
    EXPECT_STREQ(velor_last_error(), "\x01"
                                     "DataStoreNotFoundException\x02"
                                     "Data store with name other does not exist");
    Script().procError = "Does Not Exist in another case";
    EXPECT_THROW(C().CountExternalFiles("s3"), DataStoresException);
    velor_connect_destroy(connect);
}

TEST_F(ConnectApiTest, CountingWalksPagesOfAThousand)
{
    Script().linkedFiles["big"] = Files(2500);
    EXPECT_EQ(C().CountExternalFiles("big"), 2500u);
    size_t pages = 0;
    for (const auto& call : Script().procCalls)
    {
        EXPECT_EQ(call.first.Get(1).GetScalar(), 1000u);
        ++pages;
    }
    EXPECT_EQ(pages, 3u);
}

TEST_F(ConnectApiTest, AvailabilityFollowsTheFormatAndTheSetting)
{
    const std::pair<uint32_t, bool> settings[] = {{0, false}, {1, true}, {2, true}};
    for (const auto& [value, expected] : settings)
    {
        Script().externalFilesEnabled = value;
        EXPECT_EQ(C().AreDataStoresAvailable(), expected) << value;
    }
    link->TearDown();
    Script().version = VolmarkV8;
    link = MakeLinkedContext();
    EXPECT_FALSE(C().AreDataStoresAvailable());
}

TEST_F(ConnectApiTest, ChangesLeaveTelemetryRecordsNamingTheServiceAccount)
{
    Add("s3", "", 5000);
    const Tuple key = V6::TelemetryKeyValueHelper::Create(NodeId(7), "AddDataStore");
    auto it = CurrentMetadata().GetIterator(KeyRangeQuery::MakeSingleton(ConstTuple(key)));
    it->MoveFirst();
    ASSERT_TRUE(it->IsValid());
    const ConstTuple value = it->GetValue();
    ASSERT_EQ(value.ElementCount(), 4u);
    EXPECT_EQ(value.Get(0).TextAsString(), "bot");
    EXPECT_FALSE(value.Get(1).TextAsString().empty()); // the time of the change
    EXPECT_EQ(value.Get(2).TextAsString(), "s3");
    EXPECT_EQ(value.Get(3).GetScalar(), 5000u);
}
