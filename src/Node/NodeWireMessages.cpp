#include "Node/NodeWireMessages.h"

#include "Common/Exception/CommonExceptions.h"
#include "Node/AtomicCounter.pb.h"
#include "Node/Epoch.pb.h"

void RegisterNodeWireMessages()
{
    // Taking the address of each extension identifier keeps its generated unit, whose static initialiser
    // registers the extension, in the link; the volatile store keeps the compiler from dropping the use.
    static const void* volatile identifiers[] = {&CounterRequestMsg::counterRequest,
                                                 &CounterResponseMsg::counterResponse, &EpochRequestMsg::epochRequest,
                                                 &EpochResponseMsg::epochResponse};
    (void)identifiers[0];
}

int64_t ReadCounterValue(const ServiceBaseProto::ResponseMsg& response)
{
    if (!response.HasExtension(CounterResponseMsg::counterResponse) ||
        !response.GetExtension(CounterResponseMsg::counterResponse).has_value())
        VELOR_THROW(InvalidStateException("Invalid server response!"));
    return response.GetExtension(CounterResponseMsg::counterResponse).value();
}
