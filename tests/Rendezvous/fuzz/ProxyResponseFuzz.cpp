// libFuzzer target of the coordination proxies' response readers: an envelope parsed partially, as the
// transport delivers it, then read by the time sync, counter, epoch and rendezvous readers. A reader may
// refuse an answer (InvalidStateException) but must never crash, read out of bounds or accept a node whose
// id is not the 16 bytes on the wire.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Node/Epoch.pb.h"
#include "Node/NodeWireMessages.h"
#include "Rendezvous/RendezvousRecords.h"
#include "Rendezvous/RendezvousService/RendezvousMessages.pb.h"
#include "Rendezvous/RendezvousWireMessages.h"
#include "Service/TimeSyncService/TimeSyncWireMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = []
    {
        RegisterNodeWireMessages();
        RegisterRendezvousWireMessages();
        RegisterTimeSyncWireMessages();
        return true;
    }();
    (void)registered;

    ServiceBaseProto::ResponseMsg response;
    if (!response.ParsePartialFromArray(data, static_cast<int>(size)))
        return 0;
    try
    {
        (void)ReadHubTime(response);
    }
    catch (const InvalidStateException&)
    {
    }
    try
    {
        (void)ReadCounterValue(response);
    }
    catch (const InvalidStateException&)
    {
    }
    const EpochResponseMsg& epoch = response.GetExtension(EpochResponseMsg::epochResponse);
    if (epoch.has_resultcode() && !EpochResponseMsg_ResultCode_IsValid(epoch.resultcode()))
        std::abort();

    const RendezvousResponseMsg& answer = response.GetExtension(RendezvousResponseMsg::rendezvousResponse);
    const RegistrationInfo info = ReadRegistration(answer);
    const bool usable = answer.has_nodeinfo() && answer.nodeinfo().nodeuuid().size() == 16;
    if (usable && std::memcmp(answer.nodeinfo().nodeuuid().data(), info.nodeInfo.nodeUuid.data, 16) != 0)
        std::abort();
    if (!usable && !(info == RegistrationInfo()))
        std::abort();
    std::string again;
    (void)response.SerializePartialToString(&again);
    return 0;
}
