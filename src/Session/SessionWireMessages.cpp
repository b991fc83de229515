#include "Session/SessionWireMessages.h"

#include "Session/AuthMessage.pb.h"
#include "Session/SessionRequest.pb.h"

void RegisterSessionWireMessages()
{
    // Taking the address of each extension identifier keeps its generated unit, whose static initialiser
    // registers the extension, in the link; the volatile store keeps the compiler from dropping the use.
    static const void* volatile identifiers[] = {&SessionRequestMsg::sessionRequest,
                                                 &SessionResponseMsg::sessionResponse, &AuthRequestMsg::authRequest,
                                                 &AuthResponseMsg::authResponse};
    (void)identifiers[0];
}
