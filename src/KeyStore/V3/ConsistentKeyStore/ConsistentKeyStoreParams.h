#pragma once
// V3::ConsistentKeyStoreParams: what a ConsistentKeyStore is opened with. A plain value, copied or moved
// into the store, which then owns it.
//
//   store              the wrapped key store, never null; the wrapper shares it and keeps it alive.
//   checksumKeyPrefix  first byte of the checksum record's key; the caller keeps it out of its own keys.
//   startEmpty         true only for a store known to be empty (a new one): the checksum starts at zero
//                      and nothing is scanned. A wrong true makes the next full check report corruption.
//   nodeInfo           the node the store belongs to; its client version decides which checks run.
//   onCorruption       called with the kind and the text of every inconsistency found; when it returns
//                      the store carries on. DefaultCorruptionHandler logs and throws.
//   progress           when set, reports the progress of a full scan on the opening thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KeyStore/Common/KeyStore.h"
#include "KeyStore/Common/KeyStoreCorruptionError.h"
#include "Node/Node.h"

namespace V3
{
struct ConsistentKeyStoreParams
{
    // Logs "Detected corrupted key store! Reason: " + text (fatal) and throws MetadataCorruptedException
    // text + "(" + reason name + ")".
    static const KeyStoreCorruptionHandler DefaultCorruptionHandler;

    ConsistentKeyStoreParams(uint8_t checksumKeyPrefix_, std::shared_ptr<KeyStore> store_, bool startEmpty_,
                             const Node::PersistedNodeInfo& nodeInfo_, KeyStoreCorruptionHandler onCorruption_,
                             std::optional<IntegrityCheckProgress> progress_ = std::nullopt)
        : startEmpty(startEmpty_), store(std::move(store_)), checksumKeyPrefix(checksumKeyPrefix_), nodeInfo(nodeInfo_),
          onCorruption(std::move(onCorruption_)), progress(std::move(progress_))
    {
    }

    bool startEmpty;
    std::shared_ptr<KeyStore> store;
    uint8_t checksumKeyPrefix;
    Node::PersistedNodeInfo nodeInfo;
    KeyStoreCorruptionHandler onCorruption;
    std::optional<IntegrityCheckProgress> progress;
};
} // namespace V3
