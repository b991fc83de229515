// The data store registry as the client holds it and the external file checks: the bounds of the URL
// lifetime, the stored scheme flag (https unless a store says otherwise), the client's refusal of the
// linked-file queries, the refresh records of presigned URLs, the version and setting checks, and what
// makes a file external.

#include <gtest/gtest.h>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "Metadata/DataStores/ClientDataStoresManager.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Metadata/ExternalFiles/ExternalFilesUtils.h"
#include "Metadata/ExternalFiles/PresignedUrlExpirationManager.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/MetadataExceptions.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
S3DataStore Store(uint32_t minutes)
{
    S3DataStore store;
    store.accessKey = "AKIA";
    store.bucket = "bucket";
    store.region = "eu-west-1";
    store.urlExpirationMinutes = minutes;
    return store;
}

size_t Count(TupleKeyStore& store, const TupleRange& range)
{
    size_t n = 0;
    auto it = store.GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        ++n;
    return n;
}

class LayoutWithBase : public FileLayoutManagerBase
{
public:
    ObjectLayout::Info ReadLayoutInfo(const FileId&, uint32_t snapshot) override
    {
        lastSnapshot = snapshot;
        return info;
    }
    ObjectLayout::Pointer ReadLayoutPointer(const FileId&, uint32_t) override { return {}; }
    void WriteLayoutPointer(const FileId&, const ObjectLayout::Pointer&) override {}
    void AddGarbageMarker(const FileId&, const ObjectLayout::Pointer&) override {}
    void DeleteLayout(const FileId&) override {}

    ObjectLayout::Info info;
    uint32_t lastSnapshot = 0;
};
} // namespace

TEST(ExternalFilesTest, DataStoreBoundsAndScheme)
{
    TupleMemKeyStore kv;
    ClientDataStoresManager registry(&kv);
    const std::pair<uint32_t, const char*> cases[] = {
        {4319, "urlExpirationMinutes must be at least 4320"},
        {4320, nullptr},
        {10080, nullptr},
        {10081, "urlExpirationMinutes cannot exceed 10080"},
    };
    for (const auto& [minutes, refusal] : cases)
    {
        const std::string name = "s" + std::to_string(minutes);
        if (refusal)
        {
            EXPECT_EQ(ThrownMessage([&] { registry.Add(name, Store(minutes)); }), refusal);
            EXPECT_FALSE(registry.Get(name));
        }
        else
            EXPECT_EQ(std::get<S3DataStore>(registry.Get(registry.Add(name, Store(minutes)).name)->store)
                          .urlExpirationMinutes,
                      minutes);
    }
    EXPECT_TRUE(S3DataStore().useHttps) << "a store made without a scheme speaks https";
    S3DataStore plain = Store(5000);
    plain.useHttps = false;
    registry.Add("plain", plain);
    EXPECT_FALSE(std::get<S3DataStore>(registry.Get("plain")->store).useHttps) << "a stored flag is kept";
    EXPECT_TRUE(std::get<S3DataStore>(registry.Get("s4320")->store).useHttps);

    EXPECT_EQ(ThrownMessage([&] { registry.GetLinkedFilesById(registry.Get("plain")->keyId, 1); }),
              "This operation is not implemented.");
    EXPECT_EQ(ThrownMessage([&] { registry.Remove("plain"); }), "This operation is not implemented.");
    EXPECT_TRUE(registry.Get("plain")) << "nothing removed";
}

TEST(ExternalFilesTest, RefreshRecords)
{
    TupleMemKeyStore kv;
    PresignedUrlExpirationManager manager(&kv);
    const FileId a(Version(NodeId(1), 1)), b(Version(NodeId(1), 2));
    manager.Create(a, 0);
    manager.Create(a, 0);
    manager.Create(a, 500);
    manager.Create(b, 100);
    EXPECT_EQ(Count(kv, ExternalFilesKvHelper::PresignedUrlExpiration::MakeKeyRange()), 3u);
    // Sorted by expiry first: a new file's record (0) comes before every timed one.
    auto it = kv.GetIterator(KeyRangeQuery(ExternalFilesKvHelper::PresignedUrlExpiration::MakeKeyRange(),
                                           KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    it->MoveFirst();
    EXPECT_EQ(it->GetKey().Compare(ExternalFilesKvHelper::PresignedUrlExpiration::MakeKey(0, a)), 0);
    it->MoveNext();
    EXPECT_EQ(it->GetKey().Compare(ExternalFilesKvHelper::PresignedUrlExpiration::MakeKey(100, b)), 0);
}

TEST(ExternalFilesTest, Checks)
{
    EXPECT_NO_THROW(ExternalFilesUtils::ValidateExternalFilesSupported(VolmarkV9));
    EXPECT_EQ(ThrownMessage([] { ExternalFilesUtils::ValidateExternalFilesSupported(VolmarkV8); }),
              "External files are not supported in volmark versions < V9");
    for (auto setting : {Config::OptionalBoolean::Unset, Config::OptionalBoolean::False})
        EXPECT_EQ(ThrownMessage([&] { ExternalFilesUtils::ValidateExternalFilesEnabled(setting); }),
                  "External files feature is not enabled");
    EXPECT_NO_THROW(ExternalFilesUtils::ValidateExternalFilesEnabled(Config::OptionalBoolean::True));
    EXPECT_TRUE(ExternalFilesUtils::IsRekeyMarkedForGc(Tuple::Make(uint64_t(5), uint8_t(0))));
    EXPECT_FALSE(ExternalFilesUtils::IsRekeyMarkedForGc(Tuple::Make(uint64_t(0), uint8_t(0))));

    LayoutWithBase layout;
    const FileId f(Version(NodeId(1), 1));
    EXPECT_FALSE(ExternalFilesUtils::IsExternalFile(&layout, f, 3));
    EXPECT_EQ(layout.lastSnapshot, 3u);
    layout.info.basePointer = ObjectLayout::SingleObjectPointer{};
    EXPECT_TRUE(ExternalFilesUtils::IsExternalFile(&layout, f, 0xFFFFFFFF));
    layout.info.basePointer = ObjectLayout::NoBasePointer{};
    layout.info.basePointerType = 2;
    EXPECT_TRUE(ExternalFilesUtils::IsExternalFile(&layout, f, 0xFFFFFFFF)) << "the type beside the size counts";
}
