#pragma once
// Change notification of the metadata store: an actor registers a key filter and a scope and is told of
// the remote changes of the keys that the filter accepts (MetaStoreObserver::OnRemoteUpdates), one
// message per list of changes. Scope AllKeys (0) gets every applied change, CachedKeys (any other value)
// the changes of the cached keys, which also carry the values they replaced. Registration ids start at 1;
// an id no registration holds is refused with "Invalid registration id".
//
// MetaStoreRemoteUpdate, one notified change (shared and immutable: one object can go to several
// observers): the operation; the application key; for a put, the application value; when the change
// carried it, the application value it replaced and that value's key state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyStoreOperation.h"
#include "KeyStore/Common/TupleRange.h"

class ActorRefBase;

struct MetaStoreRemoteUpdate
{
    KeyStoreOperation operation = KeyStoreOperation::Put;
    Tuple key;
    std::optional<Tuple> value;
    std::optional<Tuple> oldValue;
    std::optional<uint8_t> oldKeyState;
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
