#pragma once
// The store times that travel with applied and fetched data: start, current, and a trace id for the
// request tracing of the metadata store actors (0 unless set). Text form
// "StoreTime(start=<version>, current=<version>)".
//
// FetchType: why the metadata cache fetches remote data; 0 "ClientRequest", 1 and above "PrefetchRequest".

#include <cstdint>
#include <ostream>

#include "Common/BasicTypes/Version.h"

struct StageStoreTime
{
    Version start;
    Version current;
    uint64_t traceId = 0;
};

std::ostream& operator<<(std::ostream& os, const StageStoreTime& time);

enum class FetchType : uint8_t
{
    ClientRequest = 0,
    PrefetchRequest = 1,
};

std::ostream& operator<<(std::ostream& os, FetchType type);
