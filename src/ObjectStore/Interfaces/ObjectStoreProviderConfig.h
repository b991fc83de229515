#pragma once
// ObjectStoreProviderConfig: how to reach one provider. ObjectStoreHelper::ConfigurationChanges builds it
// from connection parameters.
//
//   field               default
//   provider            ""        the provider's name (compared lower-cased by the helpers)
//   region              ""
//   endpoint            ""        the service endpoint; empty for the provider's default
//   credentials         IAM credentials with two empty strings
//   proxy               no proxy
//   useHttps            true
//   locationConstraint  false     read by the S3 back end
//   virtualAddressing   false     virtual-host-style bucket addressing, read by the S3 back end
//
// Equal when all eight fields are equal (the credentials by alternative and content, the proxy by
// TcpProxyConfig's own equality). Kept apart from the interfaces because the proxy configuration brings
// the network headers with it.

#include <string>

#include "Common/Proxy/TcpProxyConfig.h"
#include "ObjectStore/Interfaces/ObjectStoreCredentials.h"

struct ObjectStoreProviderConfig
{
    std::string provider;
    std::string region;
    std::string endpoint;
    ObjectStoreCredentials credentials = ObjectStoreIamCredentials{};
    TcpProxyConfig proxy;
    bool useHttps = true;
    bool locationConstraint = false;
    bool virtualAddressing = false;

    bool operator==(const ObjectStoreProviderConfig& other) const
    {
        return provider == other.provider && region == other.region && endpoint == other.endpoint &&
               credentials == other.credentials && proxy == other.proxy && useHttps == other.useHttps &&
               locationConstraint == other.locationConstraint && virtualAddressing == other.virtualAddressing;
    }
};
