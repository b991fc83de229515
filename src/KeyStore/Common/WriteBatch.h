#pragma once
// Writes collected for one later KeyStore::CommitWrites. A batch holds at most one write per key: a later
// Put or Delete of the same key replaces the earlier one. Put and Delete copy their arguments. Visit calls
// the function once per recorded key in the store's key order, with an empty value for a delete.
// One thread fills a batch; it is committed to the store that made it.

#include <cstddef>
#include <functional>

#include "KeyStore/Common/KeyStoreOperation.h"
#include "KeyStore/Common/KeyStoreTypes.h"

class WriteBatch
{
public:
    using Visitor = std::function<void(KeyStoreOperation, MemRange key, MemRange value)>;

    virtual ~WriteBatch() = default;
    virtual void Put(MemRange key, MemRange value) = 0;
    virtual void Delete(MemRange key) = 0;
    virtual void Visit(const Visitor& fn) = 0;
    virtual size_t GetCount() const = 0;
};
