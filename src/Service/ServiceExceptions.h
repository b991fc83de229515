#pragma once
// Errors of calls to the hub's remote services and of the session that carries them.
//
// A service call fails with the exception its response's outcome code selects (ProxyBase::CreateException):
//   1 InternalErrorException   2 IoException          3 InvalidKeyException     4 InvalidArgumentException
//   5 InvalidStateWithErrorException (holds the whole response)                6 UnauthorizedException
//   7 EpochServiceException    8 TerminateClientException    any other code (or none) UnknownException

#include <memory>
#include <string>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Session/SessionExceptions.h"

class Message;

VELOR_DECLARE_EXCEPTION(ServiceException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(TransportException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(UnauthorizedException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(InvalidSessionException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(TerminateClientException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(ClientRejectedException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(EpochServiceException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(UnknownException, std::runtime_error);

// A refused version pairing: this program's version and the peer's. The text is "Incompatible client
// version." when none is given.
class ClientVersionException : public std::runtime_error
{
public:
    explicit ClientVersionException(const std::string& message)
        : std::runtime_error(message.empty() ? "Incompatible client version." : message)
    {
    }
    ClientVersionException(ExecutableVersion::SemVer ours, ExecutableVersion::SemVer theirs,
                           const std::string& message = std::string())
        : std::runtime_error(message.empty() ? "Incompatible client version." : message), m_ours(ours), m_theirs(theirs)
    {
    }

    const ExecutableVersion::SemVer& GetOurVersion() const { return m_ours; }
    const ExecutableVersion::SemVer& GetTheirVersion() const { return m_theirs; }

private:
    ExecutableVersion::SemVer m_ours;
    ExecutableVersion::SemVer m_theirs;
};

// Code 5 of a service: an InvalidStateException that keeps the whole response message, so that a caller
// can read the error extensions of its ResponseError (the conflict details of the metadata store service).
class InvalidStateWithErrorException : public InvalidStateException
{
public:
    InvalidStateWithErrorException(const std::string& message, std::shared_ptr<Message> response)
        : InvalidStateException(message), m_response(std::move(response))
    {
    }

    const std::shared_ptr<Message>& GetResponse() const { return m_response; }

private:
    std::shared_ptr<Message> m_response;
};
