// Telemetry records: named values that each node keeps in the volmark's key store, one value per
// metric name and node.
#pragma once

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"

#include <string>
#include <unordered_map>

namespace V6
{
// A set of records to write, keyed by metric name.
struct TelemetryRecords
{
    std::unordered_map<std::string, Tuple> records;

    // Stores the one-string tuple of `value` under `name`, replacing an earlier value.
    TelemetryRecords& Add(const std::string& name, const std::string& value)
    {
        records[name] = Tuple::Make(value);
        return *this;
    }
    TelemetryRecords& Add(std::string&& name, std::string&& value)
    {
        records[std::move(name)] = Tuple::Make(value);
        return *this;
    }
};

// Names one record to read.
struct TelemetryKey
{
    std::string metricName;
    NodeId nodeId;
};

// One record read back.
struct TelemetryRecord
{
    std::string metricName;
    Tuple value;
    NodeId nodeId;
};
} // namespace V6
