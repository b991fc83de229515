#pragma once
// AuditFsEvent: one file system event handed to the auditor: the audited operation and its audit time, a
// count of microseconds on the hub-aligned audit clock (AuditTimeFrom). A plain value.

#include <chrono>
#include <cstdint>

#include "Audit/AuditOperation.h"

struct AuditFsEvent
{
    AuditFsEvent(AuditOperation operation_, uint64_t time_) : operation(std::move(operation_)), time(time_) {}

    AuditOperation operation;
    uint64_t time;
};

// The audit time of a point given as microseconds since the epoch: the same count.
inline uint64_t AuditTimeFrom(std::chrono::microseconds time)
{
    return static_cast<uint64_t>(time.count());
}
