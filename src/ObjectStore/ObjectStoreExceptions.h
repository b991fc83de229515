#pragma once
// Errors of the object stores; HTTP stores report the status code of the failed request.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(ObjectStoreException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(HttpStoreException, ObjectStoreException);
// Object store failures, also injected by this area's debug actions (ObjectStoreLibrary.h).
VELOR_DECLARE_EXCEPTION(ObjectStoreInjectedException, ObjectStoreException);
VELOR_DECLARE_EXCEPTION(ObjectStoreAccessDeniedException, ObjectStoreException);
VELOR_DECLARE_EXCEPTION(ObjectNotFoundException, ObjectStoreException);
VELOR_DECLARE_EXCEPTION(ExpiredPresignedUrlException, HttpStoreException);

class HttpStoreClientException : public HttpStoreException
{
public:
    HttpStoreClientException(const std::string& message, int statusCode)
        : HttpStoreException(message), m_statusCode(statusCode)
    {
    }
    int GetStatusCode() const { return m_statusCode; }

private:
    int m_statusCode;
};
