#pragma once
// Helpers of the metadata store tests: the two key store engines, tuples from short texts, and reads of a
// whole store in application or stored form.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyStore.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "TestSupport/TempDir.h"

namespace MetaStoreTest
{
struct Engine
{
    std::string name;
    std::function<std::shared_ptr<KeyStore>(const boost::filesystem::path& directory)> open;
};

inline std::shared_ptr<KeyStore> OpenLmdb(const boost::filesystem::path& directory)
{
    auto store = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
    store->Open(directory / "db", PersistentKeyStore::ResourcePolicy::Reuse);
    return store;
}

inline std::vector<Engine> Engines()
{
    return {{"Mem", [](const boost::filesystem::path&)
             { return std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>()); }},
            {"LMDB", OpenLmdb}};
}

inline void PrintTo(const Engine& engine, std::ostream* os)
{
    *os << engine.name;
}

inline Tuple T(const std::string& text)
{
    return Tuple::Make(text);
}

inline std::string Hex(const ConstTuple& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.Size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(bytes.Data()[i]);
        if (i)
            out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Every (key, value) of a tuple store's range, as pretty texts "k=v".
inline std::vector<std::string> ReadAll(const TupleKeyStore& store, const TupleRange& range = TupleRange::EntireRange)
{
    std::vector<std::string> out;
    auto it = store.GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        out.push_back(it->GetKey().ToPrettyString() + "=" + it->GetValue().ToPrettyString());
    return out;
}

// Every raw (key bytes, value bytes) of a byte store.
inline std::vector<std::pair<std::string, std::string>> RawEntries(KeyStore& store)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto it = store.GetIterator(KeyRange(), nullptr); it->IsValid(); it->MoveNext())
        out.emplace_back(it->GetKey().ToString(), it->GetValue().ToString());
    return out;
}
} // namespace MetaStoreTest
