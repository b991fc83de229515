#include "Common/Logger/ThresholdGauge.h"

#include "Common/Utils/NumericUtils.h"

#include <algorithm>
#include <vector>

#include <boost/format.hpp>

namespace
{
constexpr double EPSILON = 2.220446049250313e-16;
}

ThresholdGauge::ThresholdGauge(int bucketCount, double ratio)
    : m_bucketCount(std::max(bucketCount, 1)), m_ratio(ratio),
      m_buckets(new int32_t[static_cast<size_t>(m_bucketCount) * 4]())
{
    m_bucketStart = Clock::now();
}

void ThresholdGauge::SetLowThreshold(int64_t v)
{
    m_low = v;
    if (m_medium < v)
    {
        m_medium = v;
        if (m_high < v)
            m_high = v;
    }
    Reset();
}

void ThresholdGauge::SetMediumThreshold(int64_t v)
{
    m_medium = v;
    if (v < m_low)
        m_low = v;
    if (m_high < v)
        m_high = v;
    Reset();
}

void ThresholdGauge::SetHighThreshold(int64_t v)
{
    m_high = v;
    if (v < m_medium)
    {
        m_medium = v;
        if (v < m_low)
            m_low = v;
    }
    Reset();
}

void ThresholdGauge::Reset()
{
    std::fill(m_totals, m_totals + 4, 0);
    std::fill(m_buckets.get(), m_buckets.get() + static_cast<size_t>(m_bucketCount) * 4, 0);
    m_level = 0;
    m_oldestBucket = 0;
    m_currentBucket = 0;
    m_bucketStart = Now();
}

void ThresholdGauge::NextBucket()
{
    m_currentBucket = (m_currentBucket + 1) % m_bucketCount;
    m_bucketStart = Now();
    if (m_currentBucket == m_oldestBucket)
    {
        int32_t* bucket = m_buckets.get() + static_cast<size_t>(m_currentBucket) * 4;
        for (int band = 0; band < 4; ++band)
        {
            m_totals[band] -= bucket[band];
            bucket[band] = 0;
        }
        m_oldestBucket = (m_oldestBucket + 1) % m_bucketCount;
    }
}

int ThresholdGauge::CalcLevel() const
{
    const double n = static_cast<double>(m_totals[0]) + m_totals[1] + m_totals[2] + m_totals[3];
    double below = 0;
    for (int level = 0; level < 4; ++level)
    {
        below += m_totals[level];
        if (DefinitelyGreaterThan(below / n, m_ratio, EPSILON))
            return level;
    }
    return 4;
}

int ThresholdGauge::NextSample(int64_t s)
{
    if (Now() - m_bucketStart >= m_bucketDuration)
        NextBucket();
    const int band = s < m_low ? 0 : s < m_medium ? 1 : s < m_high ? 2 : 3;
    ++m_totals[band];
    ++m_buckets[static_cast<size_t>(m_currentBucket) * 4 + static_cast<size_t>(band)];
    const int previous = m_level;
    m_level = CalcLevel();
    return m_level > previous ? 1 : m_level < previous ? 2 : 0;
}

ThresholdLogger::ThresholdLogger(int bucketCount, double ratio) : ThresholdGauge(bucketCount, ratio) {}

int ThresholdLogger::NextSample(int64_t sample)
{
    static const std::vector<LogLevel> upLevels = {LogLevel::Notice, LogLevel::Warning, LogLevel::Error};
    static const std::vector<LogLevel> downLevels = {LogLevel::Info, LogLevel::Notice, LogLevel::Warning};
    const int change = ThresholdGauge::NextSample(sample);
    const int k = m_level;
    const int64_t thresholds[3] = {m_low, m_medium, m_high};
    const std::string* format = nullptr;
    LogLevel level = LogLevel::Info;
    int64_t threshold = 0;
    if (change == 1 && k >= 1 && k <= 3)
    {
        format = &m_riseFormat;
        level = upLevels[static_cast<size_t>(k - 1)];
        threshold = thresholds[k - 1];
    }
    else if (change == 2 && k >= 0 && k <= 2)
    {
        format = &m_fallFormat;
        level = downLevels[static_cast<size_t>(k)];
        threshold = thresholds[k];
    }
    if (format && m_logger && m_logger->IsEnabled(level))
        m_logger->LogUnconditional(level, (boost::format(*format) % threshold).str());
    return change;
}
