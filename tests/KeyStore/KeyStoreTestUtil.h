#pragma once
// Helpers shared by the key store tests: tuple keys from short texts and iterator walks that record the
// keys met.

#include <string>
#include <vector>

#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyStore.h"
#include "TestSupport/TempDir.h"

namespace KeyStoreTest
{
// The encoded one-element tuple of a text: the keys of the tests.
inline std::string K(const std::string& text)
{
    return Tuple::Make(text).ToString();
}

inline MemRange R(const std::string& bytes)
{
    return MemRange(bytes.data(), bytes.size());
}

// The text of a key made by K.
inline std::string Text(MemRange key)
{
    const std::string s = ConstTuple(key).Get(0).TextAsString();
    return s.empty() || s.back() != '\0' ? s : s.substr(0, s.size() - 1);
}

inline std::vector<std::string> Forward(KeyStoreIterator& it)
{
    std::vector<std::string> keys;
    for (; it.IsValid(); it.MoveNext())
        keys.push_back(Text(it.GetKey()));
    return keys;
}

inline std::vector<std::string> Backward(KeyStoreReverseIterator& it)
{
    std::vector<std::string> keys;
    for (; it.IsValid(); it.MovePrev())
        keys.push_back(Text(it.GetKey()));
    return keys;
}

inline std::string ValueOf(const KeyStore& store, const std::string& key, const SnapshotHandle* snapshot = nullptr)
{
    MutableBuffer out;
    return store.Get(R(key), &out, snapshot).ToString();
}

} // namespace KeyStoreTest
