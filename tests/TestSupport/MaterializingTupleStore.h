#pragma once
// A tuple store (in memory unless another is given) that writes partial values as the metadata store does: a put whose
// value holds the keep-the-stored-element markers stores the value materialised over what is stored under the key.
// Record codecs that update parts of a value (the file metadata records of the node space) therefore read
// back what they would read from the metadata store. Counts commits and queries; logs each commit as "P"
// (it puts) or "D" (deletes only); can fail its next commit. Users link the metadata store library.
// Stores whose values are raw bytes (V3 records) switch the materialising off.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "MetaStore/MetaStore/PartialValue.h"

class MaterializingTupleStore : public TupleKeyStore
{
public:
    explicit MaterializingTupleStore(std::shared_ptr<TupleKeyStore> inner = std::make_shared<TupleMemKeyStore>())
        : m_inner(std::move(inner))
    {
    }
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_inner->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        if (failNextCommit.exchange(false))
            VELOR_THROW(IoException("commit failed"));
        std::lock_guard lock(m_mutex);
        auto applied = m_inner->CreateWriteBatch();
        bool puts = false;
        batch->Visit(
            [&](KeyStoreOperation op, const ConstTuple& key, const ConstTuple& value)
            {
                if (op == KeyStoreOperation::Delete)
                {
                    applied->Delete(key);
                    return;
                }
                puts = true;
                if (!materialize || !HasMarkers(value))
                {
                    applied->Put(key, value);
                    return;
                }
                const std::optional<std::string> stored = ReadLocked(Tuple(key));
                const std::string empty;
                applied->Put(key, PartialValue::Materialize(ConstTuple(stored ? *stored : empty), value));
            });
        m_inner->Commit(applied);
        ++commits;
        commitLog += puts ? "P" : "D";
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        ++queries;
        return m_inner->GetIterator(query);
    }
    void Flush() override {}

    // From the test: what is stored under a key, if anything.
    std::optional<std::string> Read(const Tuple& key) const
    {
        std::lock_guard lock(m_mutex);
        return ReadLocked(key);
    }
    void Put(const Tuple& key, const Tuple& value)
    {
        auto batch = CreateWriteBatch();
        batch->Put(key, value);
        Commit(batch);
        std::lock_guard lock(m_mutex);
        --commits;
        commitLog.pop_back();
    }

    // Off for stores whose values are no tuples (the raw records of V3 volmarks).
    std::atomic<bool> materialize{true};
    mutable std::atomic<int> queries{0};
    int commits = 0;
    std::string commitLog;
    std::atomic<bool> failNextCommit{false};

private:
    // Values that are no tuple (the raw records of V3 volmarks) are stored as they are.
    static bool HasMarkers(const ConstTuple& value)
    {
        try
        {
            return PartialValue::HasMarkers(value);
        }
        catch (const KeyValueParseException&)
        {
            return false;
        }
    }
    std::optional<std::string> ReadLocked(const Tuple& key) const
    {
        auto it = m_inner->GetIterator(KeyRangeQuery::MakeSingleton(ConstTuple(key)));
        it->MoveFirst();
        if (!it->IsValid())
            return std::nullopt;
        return it->GetValue().ToString();
    }

    std::shared_ptr<TupleKeyStore> m_inner;
    mutable std::mutex m_mutex;
};
