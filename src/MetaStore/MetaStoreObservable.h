#pragma once
// Change notification of the metadata store: an actor registers a key filter and is told of the remote
// changes of the keys that the filter accepts (MetaStoreObserver::OnRemoteUpdates).
//
// Only the part that the configuration manager uses is declared here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleRange.h"

class ActorRefBase;

// One change reported to observers.
struct MetaStoreRemoteUpdate
{
    enum Kind : uint8_t
    {
        Put = 1,    // the key now holds a value
        Delete = 2, // the key was deleted
    };

    Kind kind = Put;
    Tuple key;
    std::optional<Tuple> value;         // present for Put
    std::optional<Tuple> previousValue; // when known
};

using MetaStoreRemoteUpdates = std::vector<std::shared_ptr<MetaStoreRemoteUpdate>>;

using MetaStoreNotificationFilter = std::function<bool(const ConstTuple& key)>;

// A filter that accepts keys inside the range, both ends included.
inline MetaStoreNotificationFilter MakeNotificationFilter(const TupleRange& range)
{
    return [begin = Tuple(range.Begin()), end = Tuple(range.End())](const ConstTuple& key)
    { return key.Compare(begin, true) >= 0 && key.Compare(end, true) <= 0; };
}

class MetaStoreObserver
{
public:
    virtual ~MetaStoreObserver() = default;
    virtual void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) = 0;
};

class MetaStoreObservable
{
public:
    enum Scope : uint32_t
    {
        AllKeys = 0,
        CachedKeys = 1,
    };

    virtual ~MetaStoreObservable() = default;
    // Returns the registration id (ids start at 1).
    virtual uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter,
                                      const std::shared_ptr<ActorRefBase>& observer, Scope scope) = 0;
    virtual void DeregisterObserver(uint32_t id) = 0;
};

template <class Face>
class ActorFaceOf<MetaStoreObservable, Face> : public ActorFaceForwarder<MetaStoreObservable, Face>
{
public:
    uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter, const std::shared_ptr<ActorRefBase>& observer,
                              MetaStoreObservable::Scope scope) override
    {
        return this->Forward(&MetaStoreObservable::RegisterObserver, filter, observer, scope);
    }
    void DeregisterObserver(uint32_t id) override
    {
        return this->Forward(&MetaStoreObservable::DeregisterObserver, id);
    }
};
