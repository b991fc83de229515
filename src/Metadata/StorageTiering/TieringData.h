#pragma once
// StorageTiering::TieringData: a file's storage tiering data, the start of the UTC day of its last access
// in seconds since the Unix epoch (a multiple of 86,400); 0 means no tiering data.
//
// Text: "TieringData(lastAccessDay=" value ")", the value as unsigned decimal, no spaces.
// A plain value; any thread.

#include <cstdint>
#include <ostream>

namespace StorageTiering
{

struct TieringData
{
    static constexpr int64_t NANOS_PER_DAY = 86400000000000LL;
    static constexpr int64_t SECONDS_PER_DAY = 86400;

    uint64_t lastAccessDay = 0;

    // The start of the UTC day that contains `nanos` (nanoseconds since the epoch), rounded towards minus
    // infinity; a time before the epoch gives a negative day held as its two's complement.
    static TieringData Build(int64_t nanos)
    {
        int64_t day = nanos / NANOS_PER_DAY;
        if (day * NANOS_PER_DAY > nanos)
            --day;
        return TieringData{static_cast<uint64_t>(day * SECONDS_PER_DAY)};
    }
    static TieringData Empty() { return TieringData{}; }

    bool operator==(const TieringData& other) const { return lastAccessDay == other.lastAccessDay; }
    bool operator!=(const TieringData& other) const { return !(*this == other); }
};

inline std::ostream& operator<<(std::ostream& os, const TieringData& data)
{
    return os << "TieringData(lastAccessDay=" << data.lastAccessDay << ")";
}

} // namespace StorageTiering
