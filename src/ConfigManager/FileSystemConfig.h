#pragma once
// The volmark configuration records of one volmark (the "fs config key-value store" of key stack 1), as
// the configuration manager's legacy settings use them.
//
// Record key: (u8 1, volmark UUID, name as a string). Values are encoded by the key stack's basic-types
// codec: an unsigned 64-bit number or a text; a value written as one kind reads back unchanged as it.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Common/Tuple/Tuple.h"

class FileSystemConfig
{
public:
    using Value = std::variant<uint64_t, std::string>;

    virtual ~FileSystemConfig() = default;

    static Tuple MakeConfigKey(const Uuid& volmarkId, const std::string& name)
    {
        Tuple key;
        key.Put(TupleElement(static_cast<uint8_t>(1)));
        key.Put(TupleElement(volmarkId));
        key.Put(TupleElement(name));
        return key;
    }

    // One write batch: puts every value, deletes every listed name.
    virtual void Store(const std::map<std::string, Value>& values, const std::vector<std::string>& deletions) = 0;
    virtual bool TryGetSetting(const std::string& name, uint64_t* out) = 0;
    virtual bool TryGetSetting(const std::string& name, std::string* out) = 0;
    // The basic-types codec: reads a stored record value (as found in a remote update).
    virtual uint64_t DecodeUint64(const ConstTuple& value) const = 0;
    virtual std::string DecodeText(const ConstTuple& value) const = 0;
};
