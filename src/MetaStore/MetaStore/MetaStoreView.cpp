#include "MetaStore/MetaStore/MetaStoreView.h"

#include "MetaStore/MetaStore/UnboxedTupleIteratorAdapter.h"
#include "MetaStore/MetaStore/VersionSpace.h"

namespace
{
class MetaStoreViewIterator : public StageIterator
{
public:
    explicit MetaStoreViewIterator(std::unique_ptr<StageKvGenerator> generator) : m_generator(std::move(generator)) {}

    bool IsValid() const override { return !m_current.key.IsEmpty(); }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstBoxedKey GetKey() const override { return m_current.key.View(); }
    ConstBoxedValue GetValue() const override { return m_current.value.View(); }
    void MoveFirst() override
    {
        if (m_atFirst)
            return;
        m_current = m_generator->GenerateNext(true);
        m_atFirst = true;
    }
    void MoveNext() override
    {
        m_current = m_generator->GenerateNext(false);
        m_atFirst = false;
    }
    void SetIsOffline(bool) override {}
    uint32_t GetSnapshotId() const override { return m_generator->GetSnapshotId(); }

private:
    std::unique_ptr<StageKvGenerator> m_generator;
    BoxedKeyValue m_current;
    bool m_atFirst = false;
};
} // namespace

// The stages below the view stage as a read-only tuple key store, with the store's own read filter.
class MetaStoreView::StoreBelow : public TupleKeyStore
{
public:
    explicit StoreBelow(StageAccessor* accessor) : m_accessor(accessor) {}

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { Refuse(); }
    void Commit(std::shared_ptr<TupleWriteBatch>) override { Refuse(); }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return std::make_unique<UnboxedTupleIteratorAdapter>(
            VersionSpace::MakeLiveIterator(m_accessor->GetIterator(StageQuery(query))));
    }
    void Flush() override {}

private:
    [[noreturn]] static void Refuse()
    {
        VELOR_THROW(InvalidStateException("A view generator cannot write to the metadata store."));
    }

    StageAccessor* m_accessor;
};

MetaStoreView::MetaStoreView(const Logger* parent) : MetaStoreStage(parent, "View", false) {}

MetaStoreView::~MetaStoreView() = default;

void MetaStoreView::Create()
{
    MetaStoreStage::Create();
    m_accessorBelow = FindBelow<StageAccessor>();
    m_storeBelow = std::make_unique<StoreBelow>(m_accessorBelow);
}

void MetaStoreView::RegisterView(const BoxedRange& range, const StageKvGeneratorFactory& factory)
{
    auto it = m_views.lower_bound(BoxedRange(range.Begin(), range.Begin()));
    if (it != m_views.end() && !(range.End() < it->first.Begin()))
        VELOR_THROW(InternalErrorException("Internal error."));
    m_views.emplace(range, factory);
}

std::unique_ptr<StageIterator> MetaStoreView::GetIterator(const StageQuery& query)
{
    auto it = m_views.lower_bound(BoxedRange(query.range.Begin(), query.range.Begin()));
    if (it != m_views.end() && !(query.range.Begin() < it->first.Begin()))
    {
        auto iterator = std::make_unique<MetaStoreViewIterator>(it->second(m_storeBelow.get(), query.range));
        iterator->MoveFirst();
        return iterator;
    }
    return m_accessorBelow->GetIterator(query);
}

std::unique_ptr<StageReverseIterator> MetaStoreView::GetReverseIterator(const StageQuery& query)
{
    return m_accessorBelow->GetReverseIterator(query);
}
