#pragma once
// The view stage, named "View": key ranges computed instead of stored. A view is a range with a factory
// of generators; a forward read that begins inside a registered view is served wholly by a generator made
// for that read (it gets the read's whole range and no flags or limits, and is never truncated); reverse
// reads and reads that begin outside every view go to the stages below. Views must not overlap or touch
// ("Internal error." otherwise).
//
// A factory gets, as its store, a read face over the stages below this one: a generator that reads its
// own range reads stored data, never itself. The face reads live entries only and refuses writes.

#include <map>
#include <memory>

#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/StageInterfaces.h"

class MetaStoreView : public MetaStoreStage, public StageAccessor, public StageViewControl
{
public:
    explicit MetaStoreView(const Logger* parent);
    ~MetaStoreView() override;

    void Create() override;

    std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) override;
    std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) override;
    void RegisterView(const BoxedRange& range, const StageKvGeneratorFactory& factory) override;

    // Orders disjoint ranges: a before b when a ends below b's begin (overlapping ranges are equivalent).
    struct Comparator
    {
        bool operator()(const BoxedRange& a, const BoxedRange& b) const { return a.End() < b.Begin(); }
    };

private:
    class StoreBelow;

    StageAccessor* m_accessorBelow = nullptr;
    std::unique_ptr<StoreBelow> m_storeBelow;
    std::map<BoxedRange, StageKvGeneratorFactory, Comparator> m_views;
};
