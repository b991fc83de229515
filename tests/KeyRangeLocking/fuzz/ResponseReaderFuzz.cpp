// libFuzzer target for the key-range locking proxy's reading of a hub response: any bytes either fail to
// parse as a response envelope or are read into a lock answer and a list of locked ranges, never anything
// else. Every listed range keeps the wire's keys byte for byte, a lock type within the client's six and a
// retention that is never negative.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KeyRangeLocking/KeyRangeLocking.pb.h"
#include "KeyRangeLocking/KeyRangeLockingMessages.h"

namespace
{
void Check(const KeyRangeLockingResponseMsg& payload)
{
    (void)KeyRangeLocking::ReadLockAnswer(payload);
    const auto listed = KeyRangeLocking::ReadListAnswer(payload);
    if (static_cast<int>(listed.size()) != (payload.has_listresponse() ? payload.listresponse().ranges_size() : 0))
        std::abort();
    for (size_t i = 0; i < listed.size(); ++i)
    {
        const LockRange& wire = payload.listresponse().ranges(static_cast<int>(i));
        const auto& range = listed[i];
        if (static_cast<int>(range.type) < 0 || static_cast<int>(range.type) > 5)
            std::abort();
        if (range.retentionTime.count() < 0)
            std::abort();
        if (std::string(range.range.Begin().Data(), range.range.Begin().Size()) != wire.startkey() ||
            std::string(range.range.End().Data(), range.range.End().Size()) != wire.endkey())
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ServiceBaseProto::ResponseMsg envelope;
    if (envelope.ParseFromString(bytes))
        Check(envelope.GetExtension(KeyRangeLockingResponseMsg::keyRangeLockingResponse));
    // The payload alone, as a newer hub might nest it.
    KeyRangeLockingResponseMsg payload;
    if (payload.ParseFromString(bytes))
        Check(payload);
    return 0;
}
