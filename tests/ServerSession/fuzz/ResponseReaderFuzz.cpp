// Fuzzes the readers of the session and authentication answers over any envelope the transport could
// parse, whole or partial: they must never crash, refuse only a session answer without its token, and
// copy every challenge entry.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Session/AuthMessage.pb.h"
#include "Session/ServerSession/AuthResponseReader.h"
#include "Session/ServerSession/SessionResponseReader.h"
#include "Session/SessionRequest.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServiceBaseProto::ResponseMsg response;
    // A failed parse still leaves what was read before the fault; the readers must cope with that too.
    (void)response.ParsePartialFromArray(data, static_cast<int>(size));

    const bool hasToken = response.HasExtension(SessionResponseMsg::sessionResponse) &&
                          response.GetExtension(SessionResponseMsg::sessionResponse).has_sessiontoken();
    try
    {
        const std::string token = SessionResponseReader::ReadSessionToken(response);
        if (!hasToken || token != response.GetExtension(SessionResponseMsg::sessionResponse).sessiontoken())
            abort();
    }
    catch (const InvalidStateException&)
    {
        if (hasToken)
            abort();
    }

    const AuthResponseMsg& wire = response.GetExtension(AuthResponseMsg::authResponse);
    const auto challenge = AuthResponseReader::ReadChallenge(response);
    if (challenge->scram.size() != static_cast<size_t>(wire.authchallenge().scram_size()) ||
        challenge->quil.size() != static_cast<size_t>(wire.authchallenge().quil_size()) ||
        challenge->nonce != wire.authchallenge().nonce())
        abort();
    const auto completed = AuthResponseReader::ReadCompleted(response);
    if (completed->idToken != wire.authcompleted().tokens().idtoken())
        abort();
    const TokensParams tokens = AuthResponseReader::ReadTokens(response);
    if (tokens.refreshToken != wire.authtokens().refreshtoken())
        abort();
    return 0;
}
