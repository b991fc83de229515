#pragma once
// Errors of the object stores; HTTP stores report the status code of the failed request.
//
// An ObjectStoreException carries a retriable flag: a retry strategy that retries only retriable errors
// tries such an operation again, others fail at once. ObjectStoreInaccessibleException is the retriable
// "Object store is not accessible." of a store that cannot be reached (or a request limit of 0).

#include "Common/Exception/CommonExceptions.h"

class ObjectStoreException : public std::runtime_error
{
public:
    explicit ObjectStoreException(const std::string& message, bool retriable = false)
        : std::runtime_error(message), m_retriable(retriable)
    {
    }
    bool IsRetriable() const { return m_retriable; }

private:
    bool m_retriable;
};

class ObjectStoreInaccessibleException : public ObjectStoreException
{
public:
    static constexpr const char* DEFAULT_TEXT = "Object store is not accessible.";
    ObjectStoreInaccessibleException() : ObjectStoreException(DEFAULT_TEXT, true) {}
};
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
