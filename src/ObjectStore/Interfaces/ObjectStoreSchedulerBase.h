#pragma once
// ObjectStoreSchedulerBase: control of the object store scheduler (ObjectStoreScheduler.h gives the
// behaviour). The in-memory store serves it too, answering every call without effect.
//
//   Ping, CheckConnectionState   the periodic trigger and the probe of the connection state
//   ClockTick                    the rate limiter's tick
//   GetPerformance, GetInfo      statistics and state (ObjectStoreStats.h)
//   SetGetConfig, SetPutConfig   reconfigure one direction's request window
//   SetMaxRetryTime              the retry time-out in milliseconds
//   ConnectionUp, ConnectionDown switch the connection on and off
//   TryReconfigureProxySettings[Async]  one proxy reconfiguration attempt
//   ResetConnections             the network path changed

#include <cstdint>
#include <optional>

#include "Actors/ActorFaceOf.h"
#include "ObjectStore/Interfaces/ObjectStoreStats.h"

// The window settings of one direction; an absent field leaves the current value, and the two doubles
// take effect only together.
struct ObjectStoreSchedulerConfig
{
    std::optional<uint32_t> maxRequests;
    std::optional<double> windowIncreaseAddend;
    std::optional<double> windowDecreaseFactor;
};

class ObjectStoreSchedulerBase
{
public:
    virtual ~ObjectStoreSchedulerBase() = default;
    virtual void Ping() = 0;
    virtual void CheckConnectionState() = 0;
    virtual void ClockTick() = 0;
    virtual ObjectStorePerformance GetPerformance() const = 0;
    virtual ObjectStoreInfo GetInfo() = 0;
    virtual void SetGetConfig(const ObjectStoreSchedulerConfig& config) = 0;
    virtual void SetPutConfig(const ObjectStoreSchedulerConfig& config) = 0;
    virtual void SetMaxRetryTime(int64_t milliseconds) = 0;
    virtual void ConnectionUp() = 0;
    virtual void ConnectionDown() = 0;
    virtual void TryReconfigureProxySettings() = 0;
    virtual void TryReconfigureProxySettingsAsync() = 0;
    virtual void ResetConnections() = 0;
};

template <class Face>
class ActorFaceOf<ObjectStoreSchedulerBase, Face> : public ActorFaceForwarder<ObjectStoreSchedulerBase, Face>
{
public:
    void Ping() override { return this->Forward(&ObjectStoreSchedulerBase::Ping); }
    void CheckConnectionState() override { return this->Forward(&ObjectStoreSchedulerBase::CheckConnectionState); }
    void ClockTick() override { return this->Forward(&ObjectStoreSchedulerBase::ClockTick); }
    ObjectStorePerformance GetPerformance() const override
    {
        return this->Forward(&ObjectStoreSchedulerBase::GetPerformance);
    }
    ObjectStoreInfo GetInfo() override { return this->Forward(&ObjectStoreSchedulerBase::GetInfo); }
    void SetGetConfig(const ObjectStoreSchedulerConfig& config) override
    {
        return this->Forward(&ObjectStoreSchedulerBase::SetGetConfig, config);
    }
    void SetPutConfig(const ObjectStoreSchedulerConfig& config) override
    {
        return this->Forward(&ObjectStoreSchedulerBase::SetPutConfig, config);
    }
    void SetMaxRetryTime(int64_t milliseconds) override
    {
        return this->Forward(&ObjectStoreSchedulerBase::SetMaxRetryTime, milliseconds);
    }
    void ConnectionUp() override { return this->Forward(&ObjectStoreSchedulerBase::ConnectionUp); }
    void ConnectionDown() override { return this->Forward(&ObjectStoreSchedulerBase::ConnectionDown); }
    void TryReconfigureProxySettings() override
    {
        return this->Forward(&ObjectStoreSchedulerBase::TryReconfigureProxySettings);
    }
    void TryReconfigureProxySettingsAsync() override
    {
        return this->Forward(&ObjectStoreSchedulerBase::TryReconfigureProxySettingsAsync);
    }
    void ResetConnections() override { return this->Forward(&ObjectStoreSchedulerBase::ResetConnections); }
};
