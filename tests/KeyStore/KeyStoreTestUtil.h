#pragma once
// Helpers shared by the key store tests: tuple keys from short texts, temporary directories, and
// iterator walks that record the keys met.

#include <atomic>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <unistd.h>

#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyStore.h"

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

// A fresh directory under the system temporary folder, removed with everything in it at the end.
class TempDir
{
public:
    TempDir()
    {
        static std::atomic<int> counter{0};
        m_path = boost::filesystem::temp_directory_path() /
                 ("velor-keystore-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        boost::filesystem::remove_all(m_path);
        boost::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(m_path, ec);
    }
    const boost::filesystem::path& Path() const { return m_path; }

private:
    boost::filesystem::path m_path;
};
} // namespace KeyStoreTest
