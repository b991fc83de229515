#pragma once
// The credentials of an object store, one of three kinds (alternatives in this order):
//
//   0 ObjectStoreIamCredentials        access key id and secret key
//   1 ObjectStoreClientStsCredentials  the client obtains temporary credentials itself (the S3 back end
//                                      reads them from its setting "stsConfig")
//   2 ObjectStoreServerStsCredentials  two fields whose content is the back end's
//
// GetCredentialsRequired<T> gives the T alternative or throws InvalidStateException "Missing required
// credentials". Secret keys are never logged.

#include <string>
#include <variant>

#include "Common/Exception/CommonExceptions.h"

struct ObjectStoreIamCredentials
{
    std::string accessKeyId;
    std::string secretKey;

    bool operator==(const ObjectStoreIamCredentials&) const = default;
};

struct ObjectStoreClientStsCredentials
{
    bool operator==(const ObjectStoreClientStsCredentials&) const = default;
};

struct ObjectStoreServerStsCredentials
{
    std::string first;
    std::string second;

    bool operator==(const ObjectStoreServerStsCredentials&) const = default;
};

using ObjectStoreCredentials =
    std::variant<ObjectStoreIamCredentials, ObjectStoreClientStsCredentials, ObjectStoreServerStsCredentials>;

template <class T> const T& GetCredentialsRequired(const ObjectStoreCredentials& credentials)
{
    if (const T* held = std::get_if<T>(&credentials))
        return *held;
    VELOR_THROW(InvalidStateException("Missing required credentials"));
}
