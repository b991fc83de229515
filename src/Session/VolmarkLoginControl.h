#pragma once
// The identity actor's control of the volmark login, as the hub session uses it.
//
// ServerLogin logs the service in to the account web service with the crypto credentials and keeps the
// volmark token (with its renewal); it throws on failure. GetActiveVolmarkToken returns the current volmark
// token, renewing it first (one renewal at a time) when less than 300 s of its lifetime remain; without a
// successful ServerLogin it throws InvalidSessionException "No active session".

#include "Actors/ActorFaceOf.h"
#include "Crypto/SecureString.h"
#include "Session/CryptoCredentials.h"

namespace Auth
{
class VolmarkLoginControl
{
public:
    virtual ~VolmarkLoginControl() = default;
    virtual void ServerLogin(const CryptoCredentials& credentials) = 0;
    virtual SecureString GetActiveVolmarkToken() = 0;
};
} // namespace Auth

template <class Face>
class ActorFaceOf<Auth::VolmarkLoginControl, Face> : public ActorFaceForwarder<Auth::VolmarkLoginControl, Face>
{
public:
    void ServerLogin(const Auth::CryptoCredentials& credentials) override
    {
        return this->Forward(&Auth::VolmarkLoginControl::ServerLogin, credentials);
    }
    SecureString GetActiveVolmarkToken() override
    {
        return this->Forward(&Auth::VolmarkLoginControl::GetActiveVolmarkToken);
    }
};
