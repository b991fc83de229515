#pragma once
// The application-level context of one stored procedure run (MetaStoreProcContext), built by the store's
// procedure wrapper around the stage-level host of the run.
//
// Reads and writes go to the store wrapper (the metadata store, from the top of its stack); the answer's
// scalar result, cursor, reservations, size and time budget go to the stage host unchanged. A data result
// is handed down as raw stored entries: when the procedure's source is an iterator the store handed out,
// the innermost stage iterator under it is found (StageIteratorUnwrapper), so the entries keep their
// sync times, mod times and key states whatever filters sat on top; a plain tuple source is boxed as live
// App entries (StageIteratorAdapter). The fetch filter of the call's version then decides which deleted
// entries travel. The source ends up read to its end and must be rewound before it is read again.

#include <memory>

#include "MetaStore/Common/StageIterator.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreProcContext.h"
#include "MetaStore/MetaStore/StageProcHost.h"

// A tuple iterator seen as a stage iterator: keys boxed into App, values boxed without times or state.
class StageIteratorAdapter : public StageIterator
{
public:
    explicit StageIteratorAdapter(TupleIterator* source) : m_source(source) {}

    bool IsValid() const override { return m_source && m_source->IsValid(); }
    bool IsTruncated() const override { return m_source && m_source->IsTruncated(); }
    bool IsOffline() const override { return m_source && m_source->IsOffline(); }
    ConstBoxedKey GetKey() const override;
    ConstBoxedValue GetValue() const override;
    void MoveFirst() override;
    void MoveNext() override;
    void SetIsOffline(bool) override {}
    uint32_t GetSnapshotId() const override { return NO_SNAPSHOT; }

private:
    TupleIterator* m_source;
    mutable BoxedKey m_key;
    mutable bool m_keySet = false;
    mutable BoxedValue m_value;
    mutable bool m_valueSet = false;
};

class StageIteratorUnwrapper : public StageIterator
{
public:
    void Init(TupleIterator* source);

    bool IsValid() const override { return m_target->IsValid(); }
    bool IsTruncated() const override { return m_target->IsTruncated(); }
    bool IsOffline() const override { return m_target->IsOffline(); }
    ConstBoxedKey GetKey() const override { return m_target->GetKey(); }
    ConstBoxedValue GetValue() const override { return m_target->GetValue(); }
    void MoveFirst() override { m_target->MoveFirst(); }
    void MoveNext() override { m_target->MoveNext(); }
    void SetIsOffline(bool offline) override { m_target->SetIsOffline(offline); }
    uint32_t GetSnapshotId() const override { return m_target->GetSnapshotId(); }

private:
    std::unique_ptr<StageIteratorAdapter> m_adapter;
    StageIterator* m_target = nullptr;
};

struct MetaStoreProcHostParams
{
    StageProcContext* stageContext = nullptr;
    std::unique_ptr<TupleKeyStoreWrapper> store;
    RemoteMetaStoreStoredProc* remoteProcedures = nullptr;
    MetaStoreStoredProc* localProcedures = nullptr;
    Version fetchVersion;
};

class MetaStoreProcHost : public MetaStoreProcContext
{
public:
    explicit MetaStoreProcHost(MetaStoreProcHostParams params) : m_params(std::move(params)) {}

    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery* query) override
    {
        return m_params.store->GetIterator(*query);
    }
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() override { return m_params.store->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override { m_params.store->Commit(std::move(batch)); }
    TupleKeyStore* GetKeyStore() const override { return m_params.store->GetKeyStore(); }
    void SetScalarResult(Tuple&& result) override { m_params.stageContext->SetScalarResult(std::move(result)); }
    ProcDataResultStatus AddDataResult(const TupleRange& range, const ConstTuple& startKey, TupleIterator* source,
                                       bool limited, bool force) override;
    void SetCursor(const Tuple& cursor) override { m_params.stageContext->SetCursor(cursor); }
    void Reserve(const ConstTuple& key, const ConstTuple& value) override
    {
        m_params.stageContext->Reserve(key, value);
    }
    RemoteMetaStoreProcResult InvokeAndApply(const ProcParams& params) override
    {
        return m_params.remoteProcedures->InvokeRemoteProc(params);
    }
    MetaStoreProcResult InvokeProc(const ProcParams& params) override
    {
        return m_params.localProcedures->InvokeProc(params);
    }
    uint64_t GetSize() const override { return m_params.stageContext->GetSize(); }
    bool IsTimedOut() const override { return m_params.stageContext->IsTimedOut(); }

private:
    MetaStoreProcHostParams m_params;
};
