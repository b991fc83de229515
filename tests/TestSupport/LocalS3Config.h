#pragma once
// The provider configuration of an S3 service on 127.0.0.1 over plain HTTP (s3rver, or a scripted server of a
// test), with s3rver's fixed keys unless others are given. Header-only: for test binaries that link the
// object store's area.

#include <string>

#include "ObjectStore/Interfaces/ObjectStoreProviderConfig.h"

inline ObjectStoreProviderConfig LocalS3Config(const std::string& endpoint, const std::string& key = "S3RVER",
                                               const std::string& secret = "S3RVER")
{
    ObjectStoreProviderConfig config;
    config.provider = "local";
    config.region = "us-east-1";
    config.endpoint = endpoint;
    config.useHttps = false;
    config.credentials = ObjectStoreIamCredentials{key, secret};
    return config;
}
