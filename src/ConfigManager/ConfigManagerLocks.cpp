// Config::ConfigManager, locks: the configuration range lock and the common configuration key lock with the
// hub's key-range locking service, and the guard that holds either for a scope.

#include "ConfigManager/ConfigLockGuard.h"

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigKeyValueHelper.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;

std::chrono::steady_clock::time_point ConfigManager::Now() const
{
    return m_params.clock ? m_params.clock() : std::chrono::steady_clock::now();
}

KeyRangeLocking::LockParams ConfigManager::MakeConfigLockParams() const
{
    KeyRangeLocking::LockParams params;
    const KeyRangeLocking::LockOwner owner{m_params.nodeId, 0};
    for (const auto& range :
         {ConfigKeyValueHelper::GetClientNodeIdRange(NodeId(0)), ConfigKeyValueHelper::GetCommonNodeIdRange(NodeId(0)),
          ConfigKeyValueHelper::GetBootstrapNodeIdRange(NodeId(0))})
        params.ranges.emplace_back(owner, KeyRangeLocking::LockType::Exclusive, range.Begin(), range.End())
            .retentionTime = KeyRangeLocking::LOCK_RETENTION_TIME;
    params.waitTime = KeyRangeLocking::LOCK_WAIT_TIME;
    params.timeout = std::chrono::seconds(LOCK_TIMEOUT_SECONDS);
    return params;
}

std::vector<KeyRangeLocking::UnlockRangeParams> ConfigManager::MakeConfigUnlockParams() const
{
    std::vector<KeyRangeLocking::UnlockRangeParams> result;
    for (const auto& range : MakeConfigLockParams().ranges)
    {
        KeyRangeLocking::UnlockRangeParams& unlock = result.emplace_back();
        unlock.owner = range.owner;
        unlock.range = range.range;
    }
    return result;
}

void ConfigManager::LockConfig(NodeId node)
{
    if (node != 0 || !m_params.keyRangeLocking)
        return;
    // A nested operation (the global set that stores a new common key) runs while the outer operation
    // holds the lock: count it instead of asking again, so that its end does not release the outer lock.
    if (m_configLockDepth > 0)
    {
        ++m_configLockDepth;
        return;
    }
    if (!m_params.keyRangeLocking->Lock(MakeConfigLockParams()).granted)
        VELOR_THROW(LockingException("Failed to lock the config range!"));
    m_configLockDepth = 1;
    m_configLockTakenAt = Now();
}

void ConfigManager::UnlockConfig(NodeId node)
{
    if (node != 0 || !m_params.keyRangeLocking || m_configLockDepth == 0)
        return;
    if (--m_configLockDepth > 0)
        return;
    m_params.keyRangeLocking->UnlockRange(MakeConfigUnlockParams());
}

void ConfigManager::EnsureConfigLock(bool mustHold)
{
    if (m_configLockDepth == 0 || !m_params.keyRangeLocking)
        return;
    const auto age = Now() - m_configLockTakenAt;
    if (age < KeyRangeLocking::LOCK_RETENTION_TIME / 2)
        return;
    // Renew with the same owner and ranges before the lock can run out under a long wait.
    if (m_params.keyRangeLocking->Lock(MakeConfigLockParams()).granted)
    {
        m_configLockTakenAt = Now();
        return;
    }
    if (mustHold)
        VELOR_THROW(LockingException("Failed to lock the config range!"));
    // The change is already written; what remains is telling components about it.
    LOG_WARNING(m_logger, "Failed to renew the config range lock while notifying");
    m_configLockTakenAt = Now();
}

void ConfigManager::LockCommonConfigKey()
{
    if (!m_params.keyRangeLocking)
        return;
    KeyRangeLocking::LockParams params;
    Tuple key;
    T::Append(&key, static_cast<uint8_t>(1));
    T::Append(&key, TupleElement(m_params.volmarkId));
    T::Append(&key, std::string(COMMON_CONFIG_KEY));
    params.ranges.emplace_back(KeyRangeLocking::LockOwner{m_params.nodeId, 0}, KeyRangeLocking::LockType::Exclusive,
                               key, key, KeyRangeLocking::LOCK_RETENTION_TIME);
    params.waitTime = KeyRangeLocking::LOCK_WAIT_TIME;
    params.timeout = std::chrono::seconds(LOCK_TIMEOUT_SECONDS);
    if (!m_params.keyRangeLocking->Lock(params).granted)
        VELOR_THROW(LockingException("Failed to lock the common config key!"));
    if (!m_params.synchronizer)
        return;
    try
    {
        m_params.synchronizer->Synchronize();
    }
    catch (const std::exception&)
    {
        // The caller's guard does not exist yet: give the lock back here, rather than leave it held on the
        // hub for its whole duration while other nodes wait for it.
        try
        {
            UnlockCommonConfigKey();
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(m_logger, "Failed to unlock the common config key: ", GetExceptionInnerWhat(e));
        }
        throw;
    }
}

void ConfigManager::UnlockCommonConfigKey()
{
    if (!m_params.keyRangeLocking)
        return;
    Tuple key;
    T::Append(&key, static_cast<uint8_t>(1));
    T::Append(&key, TupleElement(m_params.volmarkId));
    T::Append(&key, std::string(COMMON_CONFIG_KEY));
    m_params.keyRangeLocking->UnlockRange(
        {KeyRangeLocking::UnlockRangeParams(KeyRangeLocking::LockOwner{m_params.nodeId, 0}, key, key)});
}

ConfigManager::ConfigLockGuard::ConfigLockGuard(ConfigManager& owner, Lock lock, NodeId node)
    : m_owner(owner), m_lock(lock), m_node(node)
{
    if (m_lock == ConfigRange)
        m_owner.LockConfig(m_node);
    else
        m_owner.LockCommonConfigKey();
}

ConfigManager::ConfigLockGuard::~ConfigLockGuard()
{
    try
    {
        if (m_lock == ConfigRange)
            m_owner.UnlockConfig(m_node);
        else
            m_owner.UnlockCommonConfigKey();
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(m_owner.m_logger,
                    m_lock == ConfigRange ? "Failed to unlock the config range: "
                                          : "Failed to unlock the common config key: ",
                    GetExceptionInnerWhat(e));
    }
}

} // namespace Config
