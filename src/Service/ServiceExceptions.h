#pragma once
// Errors of calls to the hub's remote services and of the session that carries them.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(ServiceException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(TimeoutException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(TransportException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(UnauthorizedException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(InvalidSessionException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(ScramException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(TerminateClientException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(ClientVersionException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(ClientRejectedException, std::runtime_error);
