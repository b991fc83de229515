#pragma once
// Writes of tuples collected for one TupleKeyStore::Commit; the same rules as WriteBatch (one write per
// key, the last one wins, Visit in key order with an empty value for a delete). PutRange and DeleteRange
// record a write covering a whole range: the metadata store's batch keeps them as range updates, batches
// over a plain byte-level store ignore them.

#include <cstddef>
#include <functional>

#include "Common/Tuple/ConstTuple.h"
#include "KeyStore/Common/KeyStoreOperation.h"
#include "KeyStore/Common/TupleRange.h"

class TupleWriteBatch
{
public:
    using Visitor = std::function<void(KeyStoreOperation, const ConstTuple& key, const ConstTuple& value)>;

    virtual ~TupleWriteBatch() = default;
    virtual void Put(const ConstTuple& key, const ConstTuple& value) = 0;
    virtual void Delete(const ConstTuple& key) = 0;
    virtual void Visit(const Visitor& fn) = 0;
    virtual size_t GetCount() const = 0;
    virtual void PutRange(const TupleRange& range) = 0;
    virtual void DeleteRange(const TupleRange& range) = 0;
};
