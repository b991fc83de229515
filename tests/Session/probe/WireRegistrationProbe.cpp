// A program linked with the message libraries alone, naming nothing of the generated message code: after
// the registration calls, a payload that lacks a required field must make its envelope incomplete, which
// only a registered extension can do (an unregistered one stays an unknown field). Exit status 0 when every
// family registered its extensions.

#include <cstdio>
#include <string>

#include "Actors/Serializers/ServiceBase.pb.h"
#include "KeyRangeLocking/KeyRangeLockingWireMessages.h"
#include "Node/NodeWireMessages.h"
#include "Rendezvous/RendezvousWireMessages.h"
#include "Session/SessionWireMessages.h"

namespace
{
// An envelope with all its own fields and, under `number`, an empty payload (a message with a required
// field 1 in every family probed here).
std::string EnvelopeWithEmptyPayload(int number)
{
    ServiceBaseProto::RequestMsg envelope;
    envelope.set_requestid(1);
    envelope.set_versionmajor(1);
    envelope.set_versionminor(0);
    std::string bytes = envelope.SerializeAsString();
    const unsigned tag = static_cast<unsigned>(number) << 3 | 2;
    bytes.push_back(static_cast<char>((tag & 0x7F) | 0x80));
    bytes.push_back(static_cast<char>(tag >> 7));
    bytes.push_back('\0');
    return bytes;
}
} // namespace

int main()
{
    RegisterSessionWireMessages();
    RegisterNodeWireMessages();
    RegisterKeyRangeLockingWireMessages();
    RegisterRendezvousWireMessages();
    int failures = 0;
    for (int number : {202, 203, 103, 204, 106, 104})
    {
        ServiceBaseProto::RequestMsg parsed;
        const bool parsedAll = parsed.ParsePartialFromString(EnvelopeWithEmptyPayload(number));
        if (!parsedAll || parsed.IsInitialized())
        {
            std::printf("extension %d is not registered (parsed %d, complete %d)\n", number, parsedAll,
                        parsed.IsInitialized());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
