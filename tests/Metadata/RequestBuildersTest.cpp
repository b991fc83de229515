// The cache's request builders of the namespace (which hub procedure, with which arguments, for which
// missing ranges) and the sibling prefetcher over a cache context of records made by the real codecs,
// with link ids that differ from file ids.

#include <gtest/gtest.h>

#include <Poco/Util/MapConfiguration.h>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "Metadata/FileSystemPrefetcher.h"
#include "Metadata/KvHelpers/FwdKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
std::optional<FetchProcedureCall> Proc(const FetchRequest<TupleRange>& request)
{
    if (const auto* call = std::get_if<FetchProcedureCall>(&request))
        return *call;
    return std::nullopt;
}

LinkId L(uint64_t n)
{
    return LinkId(Version(NodeId(1), n));
}

TupleRange Fwd(uint64_t dir)
{
    return NodeKvHelper::FwdBase::MakeKeyRange(L(dir));
}

// A cache context over an in-memory store: records, cached ranges and the prefetches asked for.
class Context : public CachePrefetcherContext
{
public:
    bool IsRangeCached(const TupleRange& range, uint32_t) const override
    {
        for (const auto& cached : cachedRanges)
            if (cached == range)
                return true;
        return false;
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return store.GetIterator(query);
    }
    void Prefetch(std::vector<TupleRange>&& ranges, uint32_t, PrefetchContext) override
    {
        prefetched.push_back(std::move(ranges));
    }

    // A directory entry `link` (file id link + 1000) named `n` under `parent`, with its backward record.
    void Dir(const FwdKvHelper& fwd, uint64_t parent, uint64_t link, char n, FsEntry::Type type = FsEntry::Dir)
    {
        const std::string hmac(20, n);
        const Tuple key = NodeKvHelper::FwdBase::MakeKey(L(parent), MemRange(hmac.data(), hmac.size()));
        const Tuple value = fwd.MakeValue(MemRange("n", 1), L(link), FileId(Version(NodeId(1), link + 1000)), type,
                                          MemRange("k", 1), std::nullopt, MemRange("p", 1), MemRange(), false);
        const KeyValue bwd = fwd.ToBwdKeyValue(ConstKeyValue{key, value});
        auto batch = store.CreateWriteBatch();
        batch->Put(key, value);
        batch->Put(bwd.key, bwd.value);
        store.Commit(batch);
    }

    TupleMemKeyStore store;
    std::vector<TupleRange> cachedRanges;
    std::vector<std::vector<TupleRange>> prefetched;
};
} // namespace

TEST(RequestBuildersTest, DirectoryAndParentCalls)
{
    const std::shared_ptr<const NodeKvHelper> v10(NodeKvHelper::CreateHelper(VolmarkV10));
    const std::shared_ptr<const NodeKvHelper> v11(NodeKvHelper::CreateHelper(VolmarkV11));
    const auto dirs = FileSystemRequestBuilders::GetDirsRequestBuilder(v11, FileSystemRequestLimits{});
    const auto one = Proc(dirs({Fwd(5)}, 3));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->name, "GetDirRecursive");
    EXPECT_EQ(one->arguments.Compare(
                  Tuple::Make<Tuple::Adaptive>(uint32_t(3), L(5).ToFileId(), uint32_t(1000), uint32_t(100))),
              0);
    const auto many = Proc(dirs({Fwd(5), Fwd(6), Fwd(5)}, 3));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->name, "GetDirsRecursive");
    Tuple list;
    for (uint64_t d : {5, 6, 5})
        list.PutAdaptive(L(d).ToFileId());
    EXPECT_EQ(many->arguments.Compare(Tuple::Make<Tuple::Adaptive>(uint32_t(3), list, uint32_t(1000), uint32_t(100))),
              0);
    EXPECT_FALSE(Proc(dirs({Fwd(5), NodeKvHelper::BwdBase::MakeKeyRange(L(5))}, 3)));
    EXPECT_FALSE(Proc(dirs({}, 3)));

    const auto parent10 = FileSystemRequestBuilders::GetParentRequestBuilder(VolmarkV10, v10);
    const auto p = Proc(parent10({NodeKvHelper::BwdBase::MakeKeyRange(L(9))}, 0xFFFFFFFF));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "GetParentDir");
    EXPECT_EQ(p->arguments.Compare(Tuple::Make<Tuple::Adaptive>(uint32_t(0xFFFFFFFF), L(9).ToFileId(), uint8_t(1))), 0);
    EXPECT_FALSE(Proc(parent10({NodeKvHelper::BwdBase::MakeKeyRange(L(9)), Fwd(1)}, 0)));

    const auto builders = FileSystemRequestBuilders::GetRequestBuilders(VolmarkV11, v11, FileSystemRequestLimits{});
    ASSERT_EQ(builders.size(), 3u);
    const auto byLink = Proc(builders[1]({NodeKvHelper::BwdBase::MakeKeyRange(L(9))}, 0));
    ASSERT_TRUE(byLink);
    EXPECT_EQ(byLink->name, "GetParentDirByLinkId");
    const auto byNode = Proc(builders[2]({v11->Range().MetaKeyRange(FileId(Version(NodeId(1), 9)))}, 0));
    ASSERT_TRUE(byNode);
    EXPECT_EQ(byNode->name, "GetParentDirsByINodeId");

    LogCapture log("", LogLevel::Error);
    const TupleRange spanning(NodeKvHelper::BwdBase::MakeKeyRange(L(9)).Begin(),
                              NodeKvHelper::BwdBase::MakeKeyRange(L(10)).End());
    EXPECT_FALSE(Proc(builders[1]({spanning}, 0)));
    EXPECT_EQ(log.Count("GetParentDirByLinkId stored procedure does not support ranges for multiple FS entries"), 1u);
}

TEST(RequestBuildersTest, SiblingPrefetch)
{
    const std::shared_ptr<const NodeKvHelper> v11(NodeKvHelper::CreateHelper(VolmarkV11));
    FwdKvHelper fwd;
    Context context;
    // /a (link 10) holds b (11), c (12), d (13), a file f (14) and e (15); d's listing is cached.
    context.Dir(fwd, 1, 10, 'a');
    context.Dir(fwd, 10, 11, 'b');
    context.Dir(fwd, 10, 12, 'c');
    context.Dir(fwd, 10, 13, 'd');
    context.Dir(fwd, 10, 14, 'f', FsEntry::File);
    context.Dir(fwd, 10, 15, 'e');
    context.cachedRanges.push_back(TupleRange::MakeEntireRange(NodeKvHelper::FwdBase::MakeKey(L(13))));
    FileSystemPrefetcher prefetcher(FileSystemPrefetcherLimits{100}, v11);
    prefetcher.SetContext(&context);
    prefetcher.PostprocessRequest(KeyRangeQuery(Fwd(11), 0xFFFFFFFF, QueryLimit()));
    ASSERT_EQ(context.prefetched.size(), 1u);
    const std::vector<TupleRange> expected{TupleRange::MakeEntireRange(NodeKvHelper::FwdBase::MakeKey(L(12))),
                                           TupleRange::MakeEntireRange(NodeKvHelper::FwdBase::MakeKey(L(15)))};
    EXPECT_EQ(context.prefetched[0], expected) << "siblings by link id, files and cached listings left out";

    FileSystemPrefetcher one(FileSystemPrefetcherLimits{1}, v11);
    one.SetContext(&context);
    one.PostprocessRequest(KeyRangeQuery(Fwd(11), 0xFFFFFFFF, QueryLimit()));
    ASSERT_EQ(context.prefetched.size(), 2u);
    EXPECT_EQ(context.prefetched[1].size(), 1u);
    FileSystemPrefetcher none(FileSystemPrefetcherLimits{0}, v11);
    none.SetContext(&context);
    none.PostprocessRequest(KeyRangeQuery(Fwd(11), 0xFFFFFFFF, QueryLimit()));
    prefetcher.PostprocessRequest(KeyRangeQuery(Fwd(1), 0xFFFFFFFF, QueryLimit()));
    EXPECT_EQ(context.prefetched.size(), 2u) << "nothing for maxSiblings 0, nothing for the root";
}

TEST(RequestBuildersTest, Configuration)
{
    Poco::AutoPtr<Poco::Util::MapConfiguration> config(new Poco::Util::MapConfiguration);
    auto loaded = FileSystemPrefetcherConfig::LoadFrom(*config);
    EXPECT_EQ(loaded.requestLimits.maxDirs, 100u);
    EXPECT_EQ(loaded.requestLimits.maxNodes, 1000u);
    EXPECT_EQ(loaded.prefetcherLimits.maxSiblings, 100u);
    EXPECT_NO_THROW(loaded.Validate());
    const std::pair<const char*, const char*> refused[] = {{"prefetcher.limits.maxSiblings", "200"},
                                                           {"prefetcher.request.maxDirs", "0"},
                                                           {"prefetcher.request.maxNodes", "0"}};
    for (const auto& [key, value] : refused)
    {
        Poco::AutoPtr<Poco::Util::MapConfiguration> bad(new Poco::Util::MapConfiguration);
        bad->setString(key, value);
        EXPECT_EQ(ThrownMessage([&] { FileSystemPrefetcherConfig::LoadFrom(*bad).Validate(); }),
                  "Invalid configuration.")
            << key;
    }
}
