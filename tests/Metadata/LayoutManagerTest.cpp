// The file layout managers of both record generations over the real metadata store (with its partial
// values): roots read as nil without a record, one record per write, base pointers in their own record
// (V11) or inside the live record (V10), snapshot roots without nil pointers and with duplicates, and
// what a deletion leaves.

#include <gtest/gtest.h>

#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "Metadata/FileLayout/FileLayoutManagerCommon.h"
#include "Metadata/FileLayout/LayoutKvHelper.h"
#include "Metadata/V3/FileLayoutManager.h"
#include "NamespaceFixture.h"
#include "TestSupport/ThrownMessage.h"

using namespace NamespaceTest;

namespace
{
class ListIterator : public TupleIterator
{
public:
    explicit ListIterator(std::vector<Tuple> values) : m_values(std::move(values)) {}
    bool IsValid() const override { return m_at < m_values.size(); }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return m_key; }
    ConstTuple GetValue() const override { return m_values[m_at]; }
    void MoveFirst() override { m_at = 0; }
    void MoveNext() override { ++m_at; }

private:
    std::vector<Tuple> m_values;
    Tuple m_key = Tuple::Make("k");
    size_t m_at = 0;
};

ObjectLayout::Pointer Root(uint8_t id, uint64_t counter)
{
    Uuid uuid{};
    std::fill(std::begin(uuid.data), std::end(uuid.data), id);
    return ObjectLayout::Pointer(uuid, ObjectLayout::Pointer::BlockInfo{0, 10}, Version(NodeId(2), counter));
}

class LayoutManagerTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    LayoutManagerTest()
        : ns(GetParam()), node(NodeKvHelper::CreateHelper(GetParam())), layout(node),
          store(std::shared_ptr<TupleKeyStore>(), ns.failing.get())
    {
        SnapshotIteratorFactory snapshots = [this](const KeyRangeQuery&)
        { return std::make_unique<ListIterator>(snapshotValues); };
        if (GetParam() >= VolmarkV11)
            manager = std::make_unique<FileLayoutManager>(store, snapshots, &layout);
        else
            manager = std::make_unique<V10::FileLayoutManager>(store, snapshots, &layout);
    }

    Namespace ns;
    std::shared_ptr<const NodeKvHelper> node;
    ObjectLayout::LayoutKvHelper layout;
    std::shared_ptr<TupleKeyStore> store;
    std::vector<Tuple> snapshotValues;
    std::unique_ptr<FileLayoutManagerCommon> manager;
    const FileId file{Version(NodeId(1), 5)};
};
} // namespace

TEST_P(LayoutManagerTest, RootsAndMarkers)
{
    EXPECT_EQ(manager->ReadLayoutPointer(file, 0xFFFFFFFF), ObjectLayout::Pointer());
    const uint64_t before = ns.failing->commits;
    manager->WriteLayoutPointer(file, Root(1, 1));
    manager->AddGarbageMarker(file, Root(9, 1));
    EXPECT_EQ(ns.failing->commits, before + 2);
    EXPECT_EQ(ns.failing->lastCount, 1u) << "one record per write";
    EXPECT_EQ(manager->ReadLayoutPointer(file, 0xFFFFFFFF), Root(1, 1));
    ASSERT_TRUE(manager->ReadLayoutInfo(file, 0xFFFFFFFF).rootPointer);
    manager->DeleteLayout(file);
    EXPECT_EQ(manager->ReadLayoutPointer(file, 0xFFFFFFFF), ObjectLayout::Pointer());
    auto it = ns.store->GetIterator(KeyRangeQuery::MakeSingleton(layout.MakeGarbageKey(file, Root(9, 1))));
    it->MoveFirst();
    EXPECT_TRUE(it->IsValid()) << "garbage markers stay";
}

TEST_P(LayoutManagerTest, BasePointers)
{
    manager->WriteLayoutPointer(file, Root(1, 1));
    ObjectLayout::HttpPointer http{"url", "aes"};
    manager->WriteLayoutBasePointer(file, http, ExternalFileMetadata{});
    const ObjectLayout::Info info = manager->ReadLayoutInfo(file, 0xFFFFFFFF);
    if (GetParam() >= VolmarkV11)
    {
        EXPECT_EQ(manager->ReadLayoutPointer(file, 0xFFFFFFFF), Root(1, 1)) << "the live root is untouched";
        EXPECT_EQ(ObjectLayout::TypeOf(info.basePointer) == ObjectLayout::BasePointerType::Http ||
                      info.basePointerType == uint8_t(ObjectLayout::BasePointerType::Http),
                  true);
    }
    else
        EXPECT_NE(ObjectLayout::TypeOf(info.basePointer), ObjectLayout::BasePointerType::None);
}

TEST_P(LayoutManagerTest, SnapshotRoots)
{
    const Tuple a = NodeKvHelper::MetaBase::MakeRootPointerValue(Root(1, 1));
    const Tuple b = NodeKvHelper::MetaBase::MakeRootPointerValue(Root(2, 2));
    snapshotValues = {a, Tuple(), b, a};
    const auto roots = manager->ReadSnapshotLayoutPointers(file);
    EXPECT_EQ(roots, (std::vector<ObjectLayout::Pointer>{Root(1, 1), Root(2, 2), Root(1, 1)}));
}

INSTANTIATE_TEST_SUITE_P(Formats, LayoutManagerTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

namespace
{
// The values one key holds in the existing snapshots, as the byte-level snapshot iterator gives them.
class SnapshotValues : public KeyStoreIterator
{
public:
    explicit SnapshotValues(std::vector<Tuple> values) : m_values(std::move(values)) {}
    void MoveFirst() override { m_at = 0; }
    void MoveNext() override { ++m_at; }
    bool IsValid() const override { return m_at < m_values.size(); }
    bool IsTruncated() const override { return false; }
    MemRange GetKey() const override { return MemRange(m_key.data(), m_key.size()); }
    MemRange GetValue() const override { return MemRange(m_values[m_at].Data(), m_values[m_at].Size()); }

private:
    std::vector<Tuple> m_values;
    std::string m_key = "k";
    size_t m_at = 0;
};
} // namespace

TEST(V3LayoutManagerTest, RootsMarkersSnapshotsAndNoBasePointers)
{
    const auto layout = ObjectLayout::LayoutKvHelperBase::CreateHelper(VolmarkV3);
    TupleMemKeyStore inner;
    auto owned = std::make_unique<FailingStore>(&inner);
    FailingStore* store = owned.get();
    std::vector<Tuple> snapshotValues;
    KeyRange asked;
    V3::FileLayoutManager manager(std::move(owned), nullptr, layout.get(),
                                  [&](const KeyRange& range)
                                  {
                                      asked = range;
                                      return std::make_unique<SnapshotValues>(snapshotValues);
                                  });
    const FileId file(Version(NodeId(1), 5));

    EXPECT_EQ(manager.ReadLayoutPointer(file, 0xFFFFFFFF), ObjectLayout::Pointer());
    EXPECT_EQ(manager.ReadLayoutPointer(file, 3), ObjectLayout::Pointer());
    manager.WriteLayoutPointer(file, Root(1, 1));
    manager.AddGarbageMarker(file, Root(9, 1));
    EXPECT_EQ(store->commits, 2u);
    EXPECT_EQ(store->lastCount, 1u) << "one record per write";
    EXPECT_EQ(manager.ReadLayoutPointer(file, 0xFFFFFFFF), Root(1, 1));
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      manager.WriteLayoutBasePointer(file, ObjectLayout::HttpPointer{"url", "aes"}, {});
                  }),
              "WriteLayoutBasePointer is not supported in this volmark version.");
    EXPECT_EQ(store->commits, 2u) << "a refused base pointer writes nothing";
    manager.DeleteLayout(file);
    EXPECT_EQ(manager.ReadLayoutPointer(file, 0xFFFFFFFF), ObjectLayout::Pointer());
    auto marker = inner.GetIterator(KeyRangeQuery::MakeSingleton(layout->MakeGarbageKey(file, Root(9, 1))));
    marker->MoveFirst();
    EXPECT_TRUE(marker->IsValid()) << "garbage markers stay";

    // Snapshot roots of the live key, a nil pointer for an entry without one, duplicates kept.
    const Tuple a = layout->MakeRootPointerValue(Root(1, 1));
    const Tuple b = layout->MakeRootPointerValue(Root(2, 2));
    snapshotValues = {a, Tuple(), b, a};
    EXPECT_EQ(manager.ReadSnapshotLayoutPointers(file),
              (std::vector<ObjectLayout::Pointer>{Root(1, 1), ObjectLayout::Pointer(), Root(2, 2), Root(1, 1)}));
    const Tuple live = layout->MakeLiveKey(file);
    EXPECT_EQ(std::string(asked.BeginRange().Data(), asked.BeginRange().Size()), std::string(live.Data(), live.Size()));
    EXPECT_EQ(std::string(asked.EndRange().Data(), asked.EndRange().Size()), std::string(live.Data(), live.Size()))
        << "a range of exactly the live key";
}
