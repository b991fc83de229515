#pragma once
// ObjectStoreConfig: reconfiguration of a store's connection, served by the scheduler (which passes it on
// to its back end) and by every back end.
//
//   ChangeConnectionParams  applies changed connection parameters (keys of ObjectStoreHelper: provider,
//                           region, endpoint, credentials, protocol, proxy and the two flags)
//   ChangeConcurrency       applies new connection limits
//   ResetConnections        closes pooled connections (the network path changed)
//   GetConnectionParams     the pairs in force
//
// Connection parameters travel as an ordered list of (key, value) text pairs; a key may repeat.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Actors/ActorFaceOf.h"

using ConnectionParams = std::vector<std::pair<std::string, std::string>>;

// The largest number of parallel GET and PUT requests to the store ("MaxDownloadConns", "MaxUploadConns"
// of the section "ObjectScheduler").
struct ObjectStoreConcurrency
{
    uint32_t maxDownloadConns = 0;
    uint32_t maxUploadConns = 0;

    bool operator==(const ObjectStoreConcurrency&) const = default;
};

class ObjectStoreConfig
{
public:
    virtual ~ObjectStoreConfig() = default;
    virtual void ChangeConnectionParams(const ConnectionParams& params) = 0;
    virtual void ChangeConcurrency(const ObjectStoreConcurrency& concurrency) = 0;
    virtual void ResetConnections() = 0;
    virtual ConnectionParams GetConnectionParams() const = 0;
};

template <class Face> class ActorFaceOf<ObjectStoreConfig, Face> : public ActorFaceForwarder<ObjectStoreConfig, Face>
{
public:
    void ChangeConnectionParams(const ConnectionParams& params) override
    {
        return this->Forward(&ObjectStoreConfig::ChangeConnectionParams, params);
    }
    void ChangeConcurrency(const ObjectStoreConcurrency& concurrency) override
    {
        return this->Forward(&ObjectStoreConfig::ChangeConcurrency, concurrency);
    }
    void ResetConnections() override { return this->Forward(&ObjectStoreConfig::ResetConnections); }
    ConnectionParams GetConnectionParams() const override
    {
        return this->Forward(&ObjectStoreConfig::GetConnectionParams);
    }
};
