#pragma once
// The errors of the object stores: every failure of a store operation is an ObjectStoreException or one
// of its classes below, thrown wrapped (VELOR_THROW), and callers catch by these classes.
//
// Each carries a retriable flag: whether a repeat of the same request may succeed later. The retry policy
// RetryOnlyRetriableErrors (ObjectStore/Interfaces/ErrorRetryPolicy.h) reads it; RetryAllErrors ignores it.
//
//   class                                   text                                        retriable
//   ObjectStoreException                    given by the thrower                        given (false)
//   ObjectNotFoundException                 "Object not found!"                         false
//   BucketNotFoundException                 "Bucket not found!"                         true
//   BucketNotEmptyException                 "Bucket is not empty!"                      true
//   ObjectStoreAccessDeniedException        "Access denied!"                            true
//   ObjectStoreAuthException                the back end's text                         true
//   ObjectStoreAccessException              <operation> " is forbidden when accessing   true
//                                           the object store in read-only mode."
//   ObjectStoreConnectionResetException     "Connection was reset, retrying on new      false
//                                           connection."
//   ObjectStoreInaccessibleException        "Object store is not accessible."           true
//   ObjectStoreOperationCancelledException  "Operation was cancelled!"                  true
//   ObjectStoreInjectedException            "Injected failure!"                         true
//   DependentOperationException             "Dependent IO operation failure"            true
//   S3StoreException, AzureException        from the provider's error                   given by the back end
//   HttpStoreException                      only through its classes                    false
//   ├ HttpStoreClientException              the HTTP failure report (below)             408, 429, 500..599
//   ├ HttpStoreInvalidChecksumException     "Expected checksum E , actual checksum: A"  false
//   │                                       or "Failed to get checksum"
//   └ ExpiredPresignedUrlException          "Access Denied - Request has expired"       false
//
// A class with a fixed text can also be built with another text (the debug actions of
// ObjectStoreLibrary.h pass the same text); its flag stays the class's own.
//
// HttpStoreClientException's text shows the request URL only up to its first "?": a presigned URL carries
// its signature in the query string. `GetDetails()` keeps the whole exchange, the URL with its query
// included, for the code that must retry or report it; nothing prints it (HttpErrorDetails::ToWhat would
// show the query, so no caller of this class renders the details).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "ObjectStore/S3/S3Error.h"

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

// An ObjectStoreException class with a fixed default text and flag.
#define VELOR_DECLARE_OBJECT_STORE_EXCEPTION(Name, Base, DefaultText, Retriable)                                       \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        static constexpr const char* DEFAULT_TEXT = DefaultText;                                                       \
        static constexpr bool RETRIABLE = Retriable;                                                                   \
        Name() : Base(DefaultText, Retriable) {}                                                                       \
        explicit Name(const std::string& message) : Base(message, Retriable) {}                                        \
    }

VELOR_DECLARE_OBJECT_STORE_EXCEPTION(ObjectNotFoundException, ObjectStoreException, "Object not found!", false);
VELOR_DECLARE_OBJECT_STORE_EXCEPTION(BucketNotFoundException, ObjectStoreException, "Bucket not found!", true);
VELOR_DECLARE_OBJECT_STORE_EXCEPTION(BucketNotEmptyException, ObjectStoreException, "Bucket is not empty!", true);
VELOR_DECLARE_OBJECT_STORE_EXCEPTION(ObjectStoreAccessDeniedException, ObjectStoreException, "Access denied!", true);
VELOR_DECLARE_OBJECT_STORE_EXCEPTION(ObjectStoreConnectionResetException, ObjectStoreException,
                                     "Connection was reset, retrying on new connection.", false);
VELOR_DECLARE_OBJECT_STORE_EXCEPTION(ObjectStoreInaccessibleException, ObjectStoreException,
                                     "Object store is not accessible.", true);
VELOR_DECLARE_OBJECT_STORE_EXCEPTION(ObjectStoreOperationCancelledException, ObjectStoreException,
                                     "Operation was cancelled!", true);
VELOR_DECLARE_OBJECT_STORE_EXCEPTION(ObjectStoreInjectedException, ObjectStoreException, "Injected failure!", true);

// The provider rejected the credentials; the text is the back end's.
class ObjectStoreAuthException : public ObjectStoreException
{
public:
    explicit ObjectStoreAuthException(const std::string& message) : ObjectStoreException(message, true) {}
};

// A write operation reached a store opened read-only.
class ObjectStoreAccessException : public ObjectStoreException
{
public:
    static std::string MakeText(const std::string& operation)
    {
        return operation + " is forbidden when accessing the object store in read-only mode.";
    }
    explicit ObjectStoreAccessException(const std::string& operation) : ObjectStoreException(MakeText(operation), true)
    {
    }
};

// A log store write failed because a write it depends on failed; GetCause() is that failure.
class DependentOperationException : public ObjectStoreException
{
public:
    static constexpr const char* DEFAULT_TEXT = "Dependent IO operation failure";
    explicit DependentOperationException(std::exception_ptr cause = nullptr)
        : ObjectStoreException(DEFAULT_TEXT, true), m_cause(std::move(cause))
    {
    }
    const std::exception_ptr& GetCause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

// A failed S3 request with its error record. Built from a record it is always retriable, its text is the
// record's message, and an UNKNOWN error named "slowdown" in any case becomes SLOW_DOWN "SlowDown" with the
// same message, the retry hint set and nothing else (no headers, response code -1).
class S3StoreException : public ObjectStoreException
{
public:
    S3StoreException(const std::string& message, bool retriable) : ObjectStoreException(message, retriable) {}
    explicit S3StoreException(const S3::S3Error& error);
    const S3::S3Error& GetError() const { return m_error; }

private:
    S3::S3Error m_error;
};

// A failed request of the Azure blob service or of its transport; retriable. Its text (what) is the
// service's error code, possibly empty; `details` holds the whole message: the service's message, "; "
// (only when that is not empty), the layer's text, "; http error code: " and the status, and for a
// transport failure "; inner code: " errno "; error category: generic; additional details: " its text
// "; response present: " 0 or 1. `innerError` is the socket's errno as a generic condition.
class AzureException : public ObjectStoreException
{
public:
    AzureException(const std::string& message, bool retriable)
        : ObjectStoreException(message, retriable), errorCode(message)
    {
    }
    AzureException(std::string errorCode, std::string details, uint32_t httpStatusCode,
                   std::optional<std::error_condition> innerError)
        : ObjectStoreException("AzureException", true), errorCode(std::move(errorCode)), details(std::move(details)),
          httpStatusCode(httpStatusCode), innerError(innerError)
    {
    }
    const char* what() const noexcept override { return errorCode.c_str(); }

    std::string errorCode;
    std::string details;
    uint32_t httpStatusCode = 0;
    std::optional<std::error_condition> innerError;
};

// The base of the HTTP store's failures; never retriable by its flag.
class HttpStoreException : public ObjectStoreException
{
public:
    explicit HttpStoreException(const std::string& message, bool retriable = false)
        : ObjectStoreException(message, retriable)
    {
    }
};

// An HTTP request answered with an error status. The text:
//
//   HTTP failure:
//       Request:
//           URL: <url up to its first "?">
//           Method: <method>
//       Response:
//           Code: <code>
//           Body: <the first 256 characters of the body>[... (truncated)]
class HttpStoreClientException : public HttpStoreException
{
public:
    static constexpr size_t MAX_BODY_IN_TEXT = 256;

    HttpStoreClientException(const std::string& url, const std::string& method, int statusCode,
                             const std::vector<HttpErrorDetails::Header>& headers, const std::string& body,
                             const std::string& errorMessage);
    // A failure known only by its report text and status (no request details).
    HttpStoreClientException(const std::string& message, int statusCode);

    static bool IsRetriableStatus(int statusCode)
    {
        return statusCode == 408 || statusCode == 429 || (statusCode >= 500 && statusCode <= 599);
    }
    static std::string MakeText(const std::string& url, const std::string& method, int statusCode,
                                const std::string& body);

    int GetStatusCode() const { return m_details.statusCode; }
    // The whole exchange, the URL with its query string: never to be logged or shown.
    const HttpErrorDetails& GetDetails() const { return m_details; }
    const std::string& GetErrorMessage() const { return m_errorMessage; }

private:
    HttpErrorDetails m_details;
    std::string m_errorMessage;
};

class HttpStoreInvalidChecksumException : public HttpStoreException
{
public:
    // "Failed to get checksum": the answer carried none.
    HttpStoreInvalidChecksumException() : HttpStoreException("Failed to get checksum") {}
    explicit HttpStoreInvalidChecksumException(const std::string& message) : HttpStoreException(message) {}
    HttpStoreInvalidChecksumException(const std::string& expected, const std::string& actual)
        : HttpStoreException("Expected checksum " + expected + " , actual checksum: " + actual)
    {
    }
};

VELOR_DECLARE_OBJECT_STORE_EXCEPTION(ExpiredPresignedUrlException, HttpStoreException,
                                     "Access Denied - Request has expired", false);
