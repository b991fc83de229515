#include "Common/BasicTypes/HandleProvider.h"

#include <string>

#include "Common/Exception/CommonExceptions.h"

Handle HandleProvider::Provide()
{
    for (size_t i = 0; i < m_slots.size(); ++i)
    {
        if (m_slots[i] == kFree)
        {
            m_slots[i] = i;
            return i;
        }
    }
    const Handle handle = m_slots.size();
    m_slots.push_back(handle);
    return handle;
}

void HandleProvider::Invalidate(Handle handle)
{
    if (!InvalidateSafe(handle))
        VELOR_THROW(InvalidArgumentException("Non existing handle: " + std::to_string(handle)));
}

bool HandleProvider::InvalidateSafe(Handle handle)
{
    if (!IsValid(handle))
        return false;
    m_slots[handle] = kFree;
    return true;
}

bool HandleProvider::IsValid(Handle handle) const
{
    return handle < m_slots.size() && m_slots[handle] != kFree;
}
