#pragma once
// The rendezvous records on the wire: a registration written into a REGISTER payload, and the answer to a
// QUERY read back into a RegistrationInfo.
//
// Writing sets every NodeMsg field (the 16 raw bytes of nodeUuid, the version widened, versionPatch too;
// hashedMachineId is never sent) and always a VolmarkMsg (ssoProvider only when not empty, every ssoParams
// entry). Reading takes the answer's node only when nodeInfo is present and its nodeUuid is exactly 16
// bytes; otherwise the answer names no node and its volmarkInfo is not read. Major and minor keep their
// low 8 bits; an absent versionPatch reads as 0; endpoints come in wire order; an absent ssoProvider stays
// empty.

#include "Rendezvous/RendezvousBase.h"

class RendezvousRegisterMsg;
class RendezvousResponseMsg;

void WriteRegistration(const std::string& volmarkName, const RegistrationInfo& registration,
                       RendezvousRegisterMsg* out);
RegistrationInfo ReadRegistration(const RendezvousResponseMsg& answer);
