#include "ObjectStore/ObjectStoreScheduler/CongestionControl.h"

#include <algorithm>

#include <boost/numeric/conversion/cast.hpp>

#include "Common/Exception/CommonExceptions.h"

double AIMDStrategy::GetInitial(uint32_t, uint32_t maxRequests) const
{
    return maxRequests >= 2 ? maxRequests / 2 : maxRequests;
}

double AIMDStrategy::Increase(double current, uint32_t maxRequests) const
{
    return std::min(current + m_addend, static_cast<double>(maxRequests));
}

double AIMDStrategy::Decrease(double current, uint32_t minRequests) const
{
    return std::max(current / m_factor, static_cast<double>(minRequests));
}

CongestionControl::CongestionControl(uint32_t minRequests, uint32_t maxRequests,
                                     std::unique_ptr<CongestionControlStrategy> strategy)
    : m_minRequests(minRequests), m_maxRequests(maxRequests), m_window(strategy->GetInitial(minRequests, maxRequests)),
      m_strategy(std::move(strategy))
{
}

void CongestionControl::RequestSucceeded()
{
    m_window = m_strategy->Increase(m_window, m_maxRequests);
}

void CongestionControl::RequestFailed()
{
    m_window = m_strategy->Decrease(m_window, m_minRequests);
}

void CongestionControl::SetStrategy(std::unique_ptr<CongestionControlStrategy> strategy)
{
    m_strategy = std::move(strategy);
}

void CongestionControl::SetMaxRequests(uint32_t maxRequests)
{
    if (maxRequests < m_minRequests)
        VELOR_THROW(InvalidArgumentException("Max requests cannot be smaller than min requests."), m_minRequests,
                    m_maxRequests);
    m_maxRequests = maxRequests;
    m_window = m_strategy->FollowsMaximum() ? maxRequests : std::min(m_window, static_cast<double>(maxRequests));
}

uint32_t CongestionControl::GetRequestsLimit() const
{
    return boost::numeric_cast<uint32_t>(m_window);
}
