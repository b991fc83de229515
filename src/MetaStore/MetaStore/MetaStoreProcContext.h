#pragma once
// The context a stored procedure registered through the metadata store receives: it reads and writes the
// whole store (from the top of the stack, like any other user), returns its answer within the call's key
// and byte budget, and calls other procedures.
//
//   GetIterator / CreateWriteBatch / Commit / GetKeyStore   the store's tuple face
//   SetScalarResult, SetCursor                             the answer's scalar result and cursor
//   AddDataResult(range, start, source, limited, force)    one range of data, copied within the budget;
//                                                          answers whether it was cut and where to go on
//                                                          (an empty next key: delivered to its end)
//   Reserve(key, value)                                    charges the budget without adding data
//   InvokeProc / InvokeAndApply                            nested calls, locally or through the hub
//   GetSize / IsTimedOut                                   bytes of data so far, the time budget
//
// TupleKeyStoreWrapper: a TupleKeyStore that wraps another one and tells which (GetKeyStore).

#include <cstdint>
#include <functional>
#include <memory>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStore/MetaStoreProcResult.h"
#include "MetaStore/MetaStore/ProcParams.h"

struct ProcDataResultStatus
{
    bool isTruncated = false;
    Tuple nextKey;
};

class MetaStoreProcContext
{
public:
    virtual ~MetaStoreProcContext() = default;
    virtual std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery* query) = 0;
    virtual std::shared_ptr<TupleWriteBatch> CreateWriteBatch() = 0;
    virtual void Commit(std::shared_ptr<TupleWriteBatch> batch) = 0;
    virtual TupleKeyStore* GetKeyStore() const = 0;
    virtual void SetScalarResult(Tuple&& result) = 0;
    virtual ProcDataResultStatus AddDataResult(const TupleRange& range, const ConstTuple& startKey,
                                               TupleIterator* source, bool limited, bool force) = 0;
    virtual void SetCursor(const Tuple& cursor) = 0;
    virtual void Reserve(const ConstTuple& key, const ConstTuple& value) = 0;
    virtual RemoteMetaStoreProcResult InvokeAndApply(const ProcParams& params) = 0;
    virtual MetaStoreProcResult InvokeProc(const ProcParams& params) = 0;
    virtual uint64_t GetSize() const = 0;
    virtual bool IsTimedOut() const = 0;
};

using MetaStoreProcDefinition = std::function<void(MetaStoreProcContext*, const ProcParams&)>;

class TupleKeyStoreWrapper : public TupleKeyStore
{
public:
    virtual TupleKeyStore* GetKeyStore() const = 0;
};
