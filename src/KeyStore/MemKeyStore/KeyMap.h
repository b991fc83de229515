#pragma once
// One layer of the in-memory key map, an ordered map with copy-on-write layers.
//
//   top layer (takes every write) --base--> frozen layer --base--> frozen layer --> null
//
// The content of a layer is its own entries over the content of its base: an own entry with a value
// means present, an own entry with a null value (tombstone) means deleted; a key without an own entry
// has the base's verdict. Tombstones exist only while a base exists. GetCount() = count + base count.
//
// GetBase() freezes the current content in constant time (the map moves by pointer into a new layer that
// becomes the base) so that readers can keep it while writes go on above; AbsorbStore merges a frozen layer
// that no reader needs any more back into the layer above it without changing any content.
//
// Not thread-safe: MemKeyStore guards a whole chain with one lock.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/Common/KeyStoreTypes.h"

class KeyMap
{
public:
    using BufferPtr = std::shared_ptr<BufferBase>;
    using Entry = std::pair<BufferPtr, BufferPtr>;
    using Map = std::map<BufferPtr, BufferPtr, KeyComparatorAdapter>;

    // The pair that stands for "no entry", recognised by the identity of both buffers.
    static const Entry& EmptyPair();
    static bool IsEmptyPair(const Entry& entry);

    explicit KeyMap(const KeyComparatorPtr& comparator);

    int64_t GetCount() const;
    MemRange Get(MemRange key, MutableBufferBase* out) const;
    bool Exists(MemRange key) const;
    // Copying forms: an empty key throws std::invalid_argument "Key cannot be empty.".
    void Put(MemRange key, MemRange value);
    void Delete(MemRange key);
    // Shared-buffer forms: store the given buffers as they are, no key check.
    void Put(const BufferPtr& key, const BufferPtr& value);
    void Delete(const BufferPtr& key);
    void DeleteAll();

    std::shared_ptr<KeyMap> GetBase();
    void AbsorbStore(const KeyMap& frozen);

    Entry GetFirst(MemRange probe) const;
    Entry GetNext(MemRange probe) const;
    Entry GetLast(MemRange probe) const;
    Entry GetPrev(MemRange probe) const;
    // The greatest entry of the content.
    Entry GetLastEntry() const;

    size_t OwnEntryCount() const { return m_map.size(); }
    const std::shared_ptr<KeyMap>& Base() const { return m_base; }

private:
    // The value of the key in the content, or null when absent.
    const BufferBase* Find(MemRange key) const;
    Entry Forward(MemRange probe, bool inclusive) const;
    Entry Backward(const MemRange* probe, bool inclusive) const;
    int Compare(const BufferPtr& a, const BufferPtr& b) const;

    Map m_map;
    int64_t m_count = 0;
    std::shared_ptr<KeyMap> m_base;
    KeyComparatorPtr m_comparator;
};
