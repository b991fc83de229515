#pragma once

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
