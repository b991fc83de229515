// What a versioned key store is built with. A plain value.
//
//   store               the checksummed byte store; shared until Close
//   nodeId              local commits are stamped with it; 0 makes an all-nodes store, which rebuilds every
//                       node's sync-time entry at open and repairs stored duplicates
//   gcPolicy            the metadata garbage collector (none, client, hub)
//   conflictPolicy      1: conflicts no registered strategy resolves are rejected; other values: the default
//                       resolver decides
//   gcSettings          settings of the hub collector, may be null
//   blackList           prefixes kept out of fetches
//   maxApplyBatchKeys   most operations of one commit of applied updates; 0 means 256
//   gcBaseKey           inner-key prefix of the garbage markers
//   partialValues       write batches merge partial values into the stored ones
//   fetchTimeThreshold  time budget of one fetch of updates in ms; 0 or less: none
#pragma once

#include "KeyStore/V3/VersionedKeyStore/BlackListPrefixProvider.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStoreTypes.h"

#include <memory>

class Settings;

namespace V3
{
struct VersionedKeyStoreParams
{
    std::shared_ptr<ConsistentKeyStoreBase> store;
    NodeId nodeId;
    GarbageCollectionPolicy gcPolicy = GarbageCollectionPolicy::None;
    uint32_t conflictPolicy = 0;
    Settings* gcSettings = nullptr;
    BlackListPrefixProvider blackList;
    uint32_t maxApplyBatchKeys = 0;
    Tuple gcBaseKey;
    bool partialValues = false;
    int64_t fetchTimeThreshold = 0;
};
} // namespace V3
