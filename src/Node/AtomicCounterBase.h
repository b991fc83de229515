// The actor interface of named 64-bit counters kept for the node: each operation takes a counter name
// and a 64-bit argument and answers with a 64-bit value; SetNodeIdReservedCount answers nothing.
#pragma once

#include <cstdint>
#include <string>

class AtomicCounterBase
{
public:
    virtual ~AtomicCounterBase() = default;
    virtual int64_t Exchange(const std::string& name, int64_t value) = 0;
    virtual int64_t Increment(const std::string& name, int64_t value) = 0;
    virtual int64_t ClampToMin(const std::string& name, int64_t value) = 0;
    virtual void SetNodeIdReservedCount(int64_t count) = 0;
};
