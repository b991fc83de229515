#pragma once
// A monotonic clock with a settable epoch. The clock itself never applies the epoch: Now is the plain
// steady clock, and users (SystemTimeProvider) subtract GetEpoch where they need to.

#include <cstdint>
#include <memory>
#include <string>

class MonotonicClockBase
{
public:
    virtual ~MonotonicClockBase() = default;
    // Microseconds.
    virtual int64_t Now() const = 0;
    virtual int64_t GetEpoch() const = 0;
    virtual void SetEpoch(int64_t epoch) = 0;
};

class MonotonicClock : public MonotonicClockBase
{
public:
    int64_t Now() const override;
    int64_t GetEpoch() const override { return m_epoch; }
    void SetEpoch(int64_t epoch) override { m_epoch = epoch; }

private:
    int64_t m_epoch = 0;
};

// A new MonotonicClock with epoch 0, owned by the caller; the name is not used.
std::unique_ptr<MonotonicClockBase> DefaultMonotonicClockBuilder(const std::string& name);
