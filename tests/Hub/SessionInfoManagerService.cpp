#include "SessionInfoManagerService.h"

#include "Common/Exception/Exception.h"
#include "Service/ServiceExceptions.h"

namespace TestHub
{
SessionInfo SessionInfoManagerService::GetSessionInfo(const std::string& token)
{
    while (m_hold)
    {
        ++m_held;
        m_released.Await();
        --m_held;
    }
    if (!m_failure.empty())
        VELOR_THROW(InternalErrorException(m_failure));
    auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        VELOR_THROW(InvalidSessionException("Invalid session: unknown token"));
    return it->second;
}

void SessionInfoManagerService::HoldLookups(bool hold)
{
    m_hold = hold;
    if (!hold)
        m_released.NotifyAll();
}
} // namespace TestHub
