#pragma once
// A list of checks over one value, each registered under a handle. A handle is the index of its check:
// registering reuses the first freed index, else appends; deregistering frees the index (InvalidArgument
// "Non existing handle: <n>" for an unknown or freed one). Run calls every registered check in index
// order; a check refuses by throwing, which ends the run. Not thread-safe: it belongs to one actor.

#include <functional>
#include <vector>

#include "Common/BasicTypes/HandleProvider.h"

template <class T> class ConditionFirewall
{
public:
    using Check = std::function<void(T)>;

    Handle Register(const Check& check)
    {
        const Handle handle = m_handles.Provide();
        if (handle >= m_checks.size())
            m_checks.resize(handle + 1);
        m_checks[handle] = check;
        return handle;
    }

    void Deregister(Handle handle)
    {
        m_handles.Invalidate(handle);
        m_checks[handle] = nullptr;
    }

    void Run(const T& value) const
    {
        for (const Check& check : m_checks)
            if (check)
                check(value);
    }

private:
    HandleProvider m_handles;
    std::vector<Check> m_checks;
};
