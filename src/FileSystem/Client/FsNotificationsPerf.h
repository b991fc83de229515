#pragma once
// FsNotificationsPerf: the counters of the change notifications to the host: per notification kind, how
// many are being processed (active), queued (pending) and done (processed). A plain value.

#include <array>
#include <cstdint>
#include <numeric>

struct FsNotificationsPerf
{
    // One slot per notification kind (the kind byte of FsNotification).
    static constexpr size_t KINDS = 11;

    std::array<uint64_t, KINDS> active{};
    std::array<uint64_t, KINDS> pending{};
    std::array<uint64_t, KINDS> processed{};

    uint64_t GetTotalPending() const { return std::accumulate(pending.begin(), pending.end(), uint64_t(0)); }
    uint64_t GetTotalProcessed() const { return std::accumulate(processed.begin(), processed.end(), uint64_t(0)); }

    // Adds the other record's counters into these, kind by kind.
    void Absorb(const FsNotificationsPerf& other)
    {
        for (size_t kind = 0; kind < KINDS; ++kind)
        {
            active[kind] += other.active[kind];
            pending[kind] += other.pending[kind];
            processed[kind] += other.processed[kind];
        }
    }
};
