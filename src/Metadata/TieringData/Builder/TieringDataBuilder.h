#pragma once
// The builders that stamp a file's tiering data when its data or metadata is written, and the factory
// that picks one for a file store.
//
//   builder                 below VolmarkV7   VolmarkV7 and later
//   TieringDataBuilder      empty (0)         the fixed value 0x7FFFFFFFFFFFFFFE (no day is recorded)
//   TieringDataMockBuilder  empty (0)         the instrumented day: the UTC day of construction, moved
//                                             one day on by each InstrumentedIncrement
//
// One builder is shared by a file store, its file node manager and possibly the debug event that ages
// the instrumented day. BuildData runs on the file store actor; InstrumentedIncrement may run on the
// thread that fires the debug event, so the instrumented day is one atomic value.

#include <atomic>
#include <cstdint>
#include <memory>

#include "Common/Time/SystemTimeProvider.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Metadata/StorageTiering/TieringData.h"

namespace StorageTiering
{
// What produced the data; every writer passes FileWrite and no builder reads it.
enum class Producer : uint8_t
{
    Unknown = 0,
    FileWrite = 1,
};
} // namespace StorageTiering

enum TodayProviderMode : int32_t
{
    SystemTime = 0,
    Instrumented = 1,
};

class TieringDataBuilderBase
{
public:
    virtual ~TieringDataBuilderBase() = default;
    virtual StorageTiering::TieringData BuildData(StorageTiering::Producer producer) const = 0;
    virtual void InstrumentedIncrement() = 0;
};

class TieringDataBuilder : public TieringDataBuilderBase
{
public:
    // The value written from VolmarkV7 on: one below the largest signed 64-bit value.
    static constexpr uint64_t FIXED_LAST_ACCESS_DAY = 0x7FFFFFFFFFFFFFFEull;

    TieringDataBuilder(VolmarkVersion version, std::shared_ptr<SystemTimeProvider> timeProvider)
        : m_version(version), m_timeProvider(std::move(timeProvider))
    {
    }
    StorageTiering::TieringData BuildData(StorageTiering::Producer producer) const override;
    // InvalidStateException "TieringDataBuilder - InstrumentedIncrement can only be used with Instrumented time".
    void InstrumentedIncrement() override;

private:
    VolmarkVersion m_version;
    // Kept for the owner's hub time alignment; the fixed value needs no clock.
    std::shared_ptr<SystemTimeProvider> m_timeProvider;
};

class TieringDataMockBuilder : public TieringDataBuilderBase
{
public:
    // Starts on today's UTC day (GetToday()).
    explicit TieringDataMockBuilder(VolmarkVersion version);
    StorageTiering::TieringData BuildData(StorageTiering::Producer producer) const override;
    // The next day (86,400 s later).
    void InstrumentedIncrement() override;

    int64_t Today() const { return m_day.load(); }

private:
    VolmarkVersion m_version;
    std::atomic<int64_t> m_day;
};

class TieringDataBuilderFactory
{
public:
    struct Params
    {
        std::shared_ptr<SystemTimeProvider> timeProvider;
        VolmarkVersion version = 0;
        int32_t mode = SystemTime;
    };
    // Mode 1: the instrumented builder; mode 0: the real one; any other mode InvalidArgumentException
    // "Invalid TodayProviderMode: " and the mode as a signed decimal.
    static std::shared_ptr<TieringDataBuilderBase> Build(const Params& params);
};
