#pragma once
// StoreOperationTrace: the entry and exit events of one operation of a cloud store in the store's event
// tracer ("s3store", "azurestore"), when that tracer is active at the entry:
//
//   entry  (call id, "<Class>::<Operation>", the operation's values)
//   exit   (call id, "<Class>::<Operation> exited", elapsed microseconds)   however the scope ends
//
// Call ids come from the counter the store's traced operations share. VELOR_STORE_TRACE names the event
// after the enclosing function. Used on the store's actor; the counter is atomic.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "Common/Logger/FunctionName.h"
#include "DevSupport/EventTracer.h"

class StoreOperationTrace
{
public:
    template <class... Args>
    StoreOperationTrace(EventTracer* tracer, std::atomic<uint64_t>& counter, const std::string& entered,
                        const std::string& exited, const Args&... args)
    {
        if (!tracer || !tracer->IsActive())
            return;
        m_tracer = tracer;
        m_exited = &exited;
        m_callId = ++counter;
        m_start = std::chrono::steady_clock::now();
        tracer->Trace(m_callId, entered, args...);
    }
    ~StoreOperationTrace()
    {
        if (m_tracer)
            m_tracer->Trace(m_callId, *m_exited,
                            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                      std::chrono::steady_clock::now() - m_start)
                                                      .count()));
    }
    StoreOperationTrace(const StoreOperationTrace&) = delete;
    StoreOperationTrace& operator=(const StoreOperationTrace&) = delete;

private:
    EventTracer* m_tracer = nullptr;
    const std::string* m_exited = nullptr;
    uint64_t m_callId = 0;
    std::chrono::steady_clock::time_point m_start{};
};

#define VELOR_STORE_TRACE(tracer, counter, ...)                                                                        \
    static const std::string storeTraceEntered = GetShortName(GetFunctionNameFromSignature(__PRETTY_FUNCTION__));      \
    static const std::string storeTraceExited = storeTraceEntered + " exited";                                         \
    StoreOperationTrace storeTrace((tracer), (counter), storeTraceEntered, storeTraceExited __VA_OPT__(, ) __VA_ARGS__)
