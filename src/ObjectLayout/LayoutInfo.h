#pragma once
// ObjectLayout::Info: what a file's layout records say: the root of its descriptor tree, the external
// file it was created from (its base pointer) and that file's size. All absent or zero without records.
//
// Base pointer alternatives, in variant order (the index is the base pointer type):
//   0 NoBasePointer        the file has no external base
//   1 SingleObjectPointer  one object of another store: URL encrypted with the common configuration key,
//                          its IV and the expected checksum
//   2 HttpPointer          an HTTP resource: the URL and its AES value encrypted with the file's key

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ObjectLayout/Pointer.h"

namespace ObjectLayout
{

struct NoBasePointer
{
};

struct SingleObjectPointer
{
    std::string encryptedUrl;
    // The encrypted object key in the data store.
    std::string name;
    // The IV of both encrypted fields.
    std::string iv;
    std::string checksum;
    // The key id of the data store the object lies in.
    Uuid dataStoreKeyId{};
};

struct HttpPointer
{
    std::string encryptedUrl;
    std::string aesValue;
};

using BasePointer = std::variant<NoBasePointer, SingleObjectPointer, HttpPointer>;

// The base pointer type: the index of the alternative a BasePointer holds.
enum class BasePointerType : uint8_t
{
    None = 0,
    SingleObject = 1,
    Http = 2,
};

inline BasePointerType TypeOf(const BasePointer& base)
{
    return static_cast<BasePointerType>(base.index());
}

struct Info
{
    std::optional<Pointer> rootPointer;
    BasePointer basePointer;
    // The base pointer type recorded beside the size; formats that keep the base pointer in a record of
    // its own report the type here and leave basePointer empty.
    uint8_t basePointerType = 0;
    uint64_t extFileSize = 0;
};

} // namespace ObjectLayout
