#pragma once
// Config::ConfigManager::ConfigLockGuard: holds one of the configuration manager's locks with the hub's
// key-range locking service for the length of a scope.
//
//   ConfigRange      the configuration range of the global scope (the client, common and bootstrap ranges
//                    of node 0). A node-local change (node != 0) or a manager without the locking service
//                    takes nothing. Counted: a guard made while an outer one holds the range (the nested
//                    global set that stores a new common key) neither asks the service again nor releases
//                    the range at its end; only the outermost guard does.
//   CommonConfigKey  the key of the volmark's common configuration key; once it is held the metadata store
//                    is synchronised with the hub, so that a key another node created is seen.
//
// Construction takes the lock, and throws LockingException ("Failed to lock the config range!", "Failed
// to lock the common config key!") when the service refuses; nothing is held then. The end of the scope
// releases the lock on every path; a failed release is logged, never thrown: what the lock guarded is
// done, and the hub lets the lock run out. Used on the manager's thread only, like the manager.

#include "ConfigManager/ConfigManager.h"

namespace Config
{

class ConfigManager::ConfigLockGuard
{
public:
    enum Lock
    {
        ConfigRange,
        CommonConfigKey,
    };

    // `node` is the scope of the change (ConfigRange only).
    ConfigLockGuard(ConfigManager& owner, Lock lock, NodeId node = NodeId(0));
    ~ConfigLockGuard();

    ConfigLockGuard(const ConfigLockGuard&) = delete;
    ConfigLockGuard& operator=(const ConfigLockGuard&) = delete;

private:
    ConfigManager& m_owner;
    Lock m_lock;
    NodeId m_node;
};

} // namespace Config
