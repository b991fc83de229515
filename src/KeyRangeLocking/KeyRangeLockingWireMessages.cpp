#include "KeyRangeLocking/KeyRangeLockingWireMessages.h"

#include "KeyRangeLocking/KeyRangeLocking.pb.h"

void RegisterKeyRangeLockingWireMessages()
{
    // Taking the address of each extension identifier keeps its generated unit, whose static initialiser
    // registers the extension, in the link; the volatile store keeps the compiler from dropping the use.
    static const void* volatile identifiers[] = {&KeyRangeLockingRequestMsg::keyRangeLockingRequest,
                                                 &KeyRangeLockingResponseMsg::keyRangeLockingResponse};
    (void)identifiers[0];
}
