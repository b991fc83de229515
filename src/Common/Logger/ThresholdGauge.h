// ThresholdGauge: classifies numeric samples (durations, as a rule) into four bands by three
// thresholds, and tracks over a sliding ring of one-second buckets the lowest band below whose upper
// edge more than `ratio` of the window's samples lie (0.99: the 99th percentile's band).
//
// ThresholdLogger logs a line whenever that band level rises or falls, at a level that grows with the
// band: rises log at notice, warning, error; falls at info, notice, warning.
//
//   band of s:   0: s < low   1: low <= s < medium   2: medium <= s < high   3: s >= high
//
// Not thread-safe: each instance is used by one thread at a time (its owning actor).
#pragma once

#include "Common/Logger/Logger.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class ThresholdGauge
{
public:
    using Clock = std::chrono::steady_clock;

    ThresholdGauge(int bucketCount, double ratio);
    virtual ~ThresholdGauge() = default;

    // Each setter keeps low <= medium <= high (moving the others as needed) and restarts the gauge.
    void SetLowThreshold(int64_t value);
    void SetMediumThreshold(int64_t value);
    void SetHighThreshold(int64_t value);
    void Reset();

    // Adds one sample; returns 1 when the level rose, 2 when it fell, 0 when it stayed.
    virtual int NextSample(int64_t sample);
    virtual Clock::time_point Now() const { return Clock::now(); }

    int GetLevel() const { return m_level; }
    int64_t GetLowThreshold() const { return m_low; }
    int64_t GetMediumThreshold() const { return m_medium; }
    int64_t GetHighThreshold() const { return m_high; }

protected:
    void NextBucket();
    int CalcLevel() const;

    int64_t m_low = INT64_MAX;
    int64_t m_medium = INT64_MAX;
    int64_t m_high = INT64_MAX;
    int m_bucketCount;
    double m_ratio;
    Clock::duration m_bucketDuration = std::chrono::seconds(1);
    int m_level = 0;
    std::unique_ptr<int32_t[]> m_buckets;
    int32_t m_totals[4] = {0, 0, 0, 0};
    Clock::time_point m_bucketStart;
    int m_oldestBucket = 0;
    int m_currentBucket = 0;
};

class ThresholdLogger : public ThresholdGauge
{
public:
    ThresholdLogger(int bucketCount, double ratio);

    int NextSample(int64_t sample) override;

    void SetLogger(const Logger* logger) { m_logger = logger; }
    // Boost.Format texts with the threshold as the one argument, e.g. "MetaStore flush duration went above %dms!".
    void SetRiseFormat(std::string format) { m_riseFormat = std::move(format); }
    void SetFallFormat(std::string format) { m_fallFormat = std::move(format); }

private:
    const Logger* m_logger = nullptr;
    std::string m_riseFormat = "Values >= %d";
    std::string m_fallFormat = "Values <= %d";
};
