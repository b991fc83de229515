#pragma once
// The parameters of the hash stage: whether the store is known to start empty (no validation), the node's
// recorded software version (Node::PersistedNodeInfo), the handler told of every corruption found, and
// the optional progress of a full recalculation.

#include <optional>

#include "KeyStore/Common/KeyStoreCorruptionError.h"
#include "Node/Node.h"

struct MetaStoreHashParams
{
    bool startEmpty = false;
    Node::PersistedNodeInfo nodeInfo;
    KeyStoreCorruptionHandler corruptionHandler = [](KeyStoreCorruptionError, const std::string&) {};
    std::optional<IntegrityCheckProgress> progress;
};
