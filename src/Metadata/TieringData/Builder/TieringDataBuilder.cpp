#include "Metadata/TieringData/Builder/TieringDataBuilder.h"

#include <string>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Time/TimeUnits.h"

StorageTiering::TieringData TieringDataBuilder::BuildData(StorageTiering::Producer) const
{
    if (m_version < VolmarkV7)
        return StorageTiering::TieringData::Empty();
    return StorageTiering::TieringData{FIXED_LAST_ACCESS_DAY};
}

void TieringDataBuilder::InstrumentedIncrement()
{
    VELOR_THROW(
        InvalidStateException("TieringDataBuilder - InstrumentedIncrement can only be used with Instrumented time"));
}

TieringDataMockBuilder::TieringDataMockBuilder(VolmarkVersion version) : m_version(version), m_day(GetToday()) {}

StorageTiering::TieringData TieringDataMockBuilder::BuildData(StorageTiering::Producer) const
{
    if (m_version < VolmarkV7)
        return StorageTiering::TieringData::Empty();
    return StorageTiering::TieringData::Build(m_day.load() * 1000000000LL);
}

void TieringDataMockBuilder::InstrumentedIncrement()
{
    int64_t day = m_day.load();
    while (!m_day.compare_exchange_weak(day, NextDayInSeconds(day, 1)))
    {
    }
}

std::shared_ptr<TieringDataBuilderBase> TieringDataBuilderFactory::Build(const Params& params)
{
    switch (params.mode)
    {
    case Instrumented:
        return std::make_shared<TieringDataMockBuilder>(params.version);
    case SystemTime:
        return std::make_shared<TieringDataBuilder>(params.version, params.timeProvider);
    default:
        VELOR_THROW(InvalidArgumentException("Invalid TodayProviderMode: " + std::to_string(params.mode)));
    }
}
