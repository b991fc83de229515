#include "Service/TimeSyncService/TimeSyncWireMessages.h"

#include "Common/Exception/CommonExceptions.h"
#include "Service/TimeSyncService/TimeSync.pb.h"

int64_t ReadHubTime(const ServiceBaseProto::ResponseMsg& response)
{
    if (!response.HasExtension(TimeSyncResponseMsg::timeSyncResponse) ||
        !response.GetExtension(TimeSyncResponseMsg::timeSyncResponse).has_hubtime())
        VELOR_THROW(InvalidStateException("Invalid server response!"));
    return response.GetExtension(TimeSyncResponseMsg::timeSyncResponse).hubtime();
}

void RegisterTimeSyncWireMessages()
{
    // Taking the address of each extension identifier keeps its generated unit, whose static initialiser
    // registers the extension, in the link; the volatile store keeps the compiler from dropping the use.
    static const void* volatile identifiers[] = {&TimeSyncRequestMsg::timeSyncRequest,
                                                 &TimeSyncResponseMsg::timeSyncResponse};
    (void)identifiers[0];
}
