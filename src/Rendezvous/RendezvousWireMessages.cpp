#include "Rendezvous/RendezvousWireMessages.h"

#include "Rendezvous/RendezvousService/RendezvousMessages.pb.h"

void RegisterRendezvousWireMessages()
{
    // Taking the address of each extension identifier keeps its generated unit, whose static initialiser
    // registers the extension, in the link; the volatile store keeps the compiler from dropping the use.
    static const void* volatile identifiers[] = {&RendezvousMsg::rendezvousRequest,
                                                 &RendezvousResponseMsg::rendezvousResponse};
    (void)identifiers[0];
}
