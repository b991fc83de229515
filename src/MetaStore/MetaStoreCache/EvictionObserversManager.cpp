#include "MetaStore/MetaStoreCache/EvictionObserversManager.h"

#include <algorithm>

#include "Common/Exception/CommonExceptions.h"

uint32_t EvictionObserversManager::RegisterEvictionObserver(const StageEvictionControl::RangeFilter& filter,
                                                            const StageEvictionControl::RangeCallback& callback)
{
    const uint32_t id = m_nextId++;
    m_registrations.push_back(ObserverRegistration{id, callback, filter});
    return id;
}

void EvictionObserversManager::DeregisterEvictionObserver(uint32_t id)
{
    auto found = std::find_if(m_registrations.begin(), m_registrations.end(),
                              [id](const ObserverRegistration& registration) { return registration.id == id; });
    if (found == m_registrations.end())
        VELOR_THROW(InvalidArgumentException("Invalid registration id"), id);
    m_registrations.erase(found);
}

void EvictionObserversManager::OnKeyRangeEvicted(const BoxedRange& range) const
{
    for (const ObserverRegistration& registration : m_registrations)
        if (registration.filter(range))
            registration.callback(range);
}
