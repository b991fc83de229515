#pragma once
// Recording doubles of the node's hub services: a counter that answers scripted values and records each
// call, and an epoch service whose answers a test scripts.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Node/AtomicCounterBase.h"
#include "Node/EpochBase.h"

class RecordingCounter : public AtomicCounterBase
{
public:
    std::deque<int64_t> answers; // one per Increment; empty: throws
    std::vector<std::string> calls;

    int64_t Exchange(const std::string& name, int64_t value) override
    {
        calls.push_back("Exchange " + name + " " + std::to_string(value));
        return value;
    }
    int64_t Increment(const std::string& name, int64_t delta) override
    {
        calls.push_back("Increment " + name + " " + std::to_string(delta));
        if (answers.empty())
            VELOR_THROW(InvalidStateException("counter unavailable"));
        const int64_t v = answers.front();
        answers.pop_front();
        return v;
    }
    int64_t ClampToMin(const std::string&, int64_t) override { VELOR_THROW(NotImplementedException("ClampToMin")); }
    void SetNodeIdReservedCount(int64_t) override { VELOR_THROW(NotImplementedException("SetNodeIdReservedCount")); }
};

// Keeps the hub's side of the chain: the epoch it last heard per node. ReportEpoch answers that epoch (or
// `reportAnswer` when set) and then takes the new one.
class FakeEpochService : public EpochBase
{
public:
    std::vector<std::string> calls;
    uint64_t nextConnection = 41;
    uint64_t hubEpoch = 0;
    bool overrideReport = false;
    uint64_t reportAnswer = 0;

    uint64_t ConnectEpoch(NodeId nodeId, uint64_t epoch) override
    {
        calls.push_back("Connect " + std::to_string(nodeId.value) + " " + std::to_string(epoch));
        return ++nextConnection;
    }
    uint64_t ReportEpoch(NodeId nodeId, uint64_t epoch, uint64_t connection) override
    {
        calls.push_back("Report " + std::to_string(nodeId.value) + " " + std::to_string(epoch) + " " +
                        std::to_string(connection));
        const uint64_t answer = overrideReport ? reportAnswer : hubEpoch;
        hubEpoch = epoch;
        return answer;
    }
};
