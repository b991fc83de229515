#pragma once
// The changes of one transaction as they travel down the stage stack.
//
// MetaStoreUpdate: one put or delete of one stored key, with the stored value to write (a delete made from
// a key alone carries the default, empty value) and, when its producer knows it, the value the key held
// before (the bottom adapter fills it in while a batch is prepared).
//
// MetaStoreUpdates: at most one update per stored key, in stored-key order, with an origin and optionally
// the key range the set stands for (sets of fetched range data). Each update is a node of its own in a
// red-black tree; moving an update to another set relinks the node without copying it.
//
//   Add                  a new key is linked in; an existing key's update takes the new operation, value
//                        and old value wholly (the later update wins), keeping its node and place
//   EraseAndInsertTo     moves one node; when the target holds the key already, the target's stays
//   Combine              EraseAndInsertTo for every update of the other set (this set's updates win)
//
// Text forms: "put: k -> v / <missing>", a set "{\n" updates one per line "}\n", origins by name.
// No locking: a set belongs to the transaction that runs it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <boost/intrusive/set.hpp>

#include "KeyStore/Common/KeyStoreOperation.h"
#include "MetaStore/Common/BoxedKeyValue.h"
#include "MetaStore/Common/BoxedRange.h"

class MetaStoreUpdate : public boost::intrusive::set_base_hook<boost::intrusive::optimize_size<true>>
{
public:
    MetaStoreUpdate(KeyStoreOperation operation, BoxedKey&& key, BoxedValue&& value,
                    std::optional<BoxedValue>&& oldValue);
    MetaStoreUpdate(MetaStoreUpdate&& other) noexcept;
    MetaStoreUpdate(const MetaStoreUpdate&) = delete;
    MetaStoreUpdate& operator=(const MetaStoreUpdate&) = delete;

    static MetaStoreUpdate MakePut(BoxedKey&& key, BoxedValue&& value, std::optional<BoxedValue> oldValue);
    static MetaStoreUpdate MakeDelete(BoxedKey&& key, BoxedValue&& value, std::optional<BoxedValue> oldValue);

    bool IsPut() const { return operation == KeyStoreOperation::Put; }
    bool IsDelete() const { return operation == KeyStoreOperation::Delete; }

    std::string ToString() const;

    KeyStoreOperation operation;
    BoxedKey key;
    BoxedValue value;
    std::optional<BoxedValue> oldValue;
};

std::ostream& operator<<(std::ostream& os, const MetaStoreUpdate& update);

class MetaStoreUpdates
{
    struct KeyLess
    {
        bool operator()(const MetaStoreUpdate& a, const MetaStoreUpdate& b) const { return a.key < b.key; }
        bool operator()(const ConstBoxedKey& a, const MetaStoreUpdate& b) const { return a < b.key; }
        bool operator()(const MetaStoreUpdate& a, const ConstBoxedKey& b) const { return a.key < b; }
    };
    using Tree = boost::intrusive::set<MetaStoreUpdate, boost::intrusive::compare<KeyLess>,
                                       boost::intrusive::constant_time_size<true>>;

public:
    enum UpdateOrigin : uint8_t
    {
        Local = 0,
        RemoteTime = 1,
        RemoteData = 2,
        ConflictResolution = 3,
    };

    using iterator = Tree::iterator;
    using const_iterator = Tree::const_iterator;

    explicit MetaStoreUpdates(UpdateOrigin origin = Local) : m_origin(origin) {}
    MetaStoreUpdates(MetaStoreUpdates&& other) noexcept;
    MetaStoreUpdates& operator=(MetaStoreUpdates&& other) noexcept;
    MetaStoreUpdates(const MetaStoreUpdates&) = delete;
    MetaStoreUpdates& operator=(const MetaStoreUpdates&) = delete;
    ~MetaStoreUpdates() { Clear(); }

    MetaStoreUpdate* Add(MetaStoreUpdate&& update);
    MetaStoreUpdate* AddPut(BoxedKey&& key, BoxedValue&& value, std::optional<BoxedValue> oldValue = std::nullopt);
    MetaStoreUpdate* AddPut(BoxedKeyValue&& pair, std::optional<BoxedValue> oldValue = std::nullopt);
    MetaStoreUpdate* AddDelete(BoxedKeyValue&& pair, std::optional<BoxedValue> oldValue = std::nullopt);
    MetaStoreUpdate* AddDelete(BoxedKey&& key, std::optional<BoxedValue> oldValue = std::nullopt);

    iterator begin() { return m_tree.begin(); }
    iterator end() { return m_tree.end(); }
    const_iterator begin() const { return m_tree.begin(); }
    const_iterator end() const { return m_tree.end(); }
    uint64_t GetCount() const { return m_tree.size(); }
    bool IsEmpty() const { return m_tree.empty(); }
    // The update of `key`, or null.
    MetaStoreUpdate* Find(const ConstBoxedKey& key);
    const MetaStoreUpdate* Find(const ConstBoxedKey& key) const;

    iterator Erase(iterator position);
    iterator EraseAndInsertTo(iterator position, MetaStoreUpdates* target);
    void RemoveIf(const std::function<bool(const MetaStoreUpdate&)>& predicate);
    void Combine(MetaStoreUpdates* other);
    void Clear();

    void SetRange(const BoxedRange& range) { m_range = range; }
    const std::optional<BoxedRange>& GetRange() const { return m_range; }
    UpdateOrigin GetOrigin() const { return m_origin; }
    void SetOrigin(UpdateOrigin origin) { m_origin = origin; }

    // True when an update's key lies in the App partition (BadValueException on a bad key).
    bool ContainsAppKey() const;

private:
    static void Dispose(MetaStoreUpdate* update) { delete update; }

    Tree m_tree;
    std::optional<BoxedRange> m_range;
    UpdateOrigin m_origin;
};

// The origin's name; values above 3 print "ConflictResolution".
const char* ToString(MetaStoreUpdates::UpdateOrigin origin);
std::ostream& operator<<(std::ostream& os, MetaStoreUpdates::UpdateOrigin origin);
std::ostream& operator<<(std::ostream& os, const MetaStoreUpdates& updates);
