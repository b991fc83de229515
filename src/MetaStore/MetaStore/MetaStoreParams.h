#pragma once
// The construction parameters of a metadata store.
//
//   key store          the byte-level store under the stack (the bottom adapter works on it)
//   node id            this node (the version and synchronizer stages)
//   settings           named settings handed to every stage; may be empty
//   snapshot params    batch count (0: the snapshot stage's default) and a filter over application key
//                      and value (empty: every entry belongs to a snapshot)
//   write-only ranges  application ranges for the cache (and, boxed again, the version stage)
//   adapter flag       the bottom adapter's read-only flag; the store skips its flush at Close when set

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/BasicTypes/Version.h"
#include "KeyStore/Common/KeyStore.h"
#include "KeyStore/Common/KeyValue.h"
#include "KeyStore/Common/TupleRange.h"

class Settings;

struct MetaStoreSnapshotParams
{
    uint32_t batchCount = 0;
    std::function<bool(const ConstKeyValue&)> filter;
};

struct MetaStoreParams
{
    std::shared_ptr<KeyStore> keyStore;
    NodeId nodeId;
    std::shared_ptr<Settings> settings;
    MetaStoreSnapshotParams snapshotParams;
    std::vector<TupleRange> writeOnlyRanges;
    bool adapterReadOnly = false;
};
