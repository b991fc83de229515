#pragma once
// The identity of one extended attribute of an entry and the forms its stored value takes.
//
//   FsEntryAttribute        owning entry, name (plain text) and visibility (chosen by the attribute
//                           manager, stored as a u32 and not interpreted by the codecs)
//   EmbeddedAttributeValue  the IV and cipher bytes of an encrypted value; views into the parsed value
//                           tuple, which must outlive them
//   FsEntryAttributeValue   an embedded value (alternative 0) or the FileId of the data stream that holds
//                           the bytes (alternative 1, formats V11 and later)

#include <cstdint>
#include <string>
#include <variant>

#include "Common/Buffers/Range.h"
#include "Common/FileId/FileId.h"

using AttributeVisibility = uint32_t;

struct FsEntryAttribute
{
    FileId fileId;
    std::string name;
    AttributeVisibility visibility = 0;

    bool operator==(const FsEntryAttribute& other) const = default;
};

struct EmbeddedAttributeValue
{
    MemRange iv;
    MemRange cipher;
};

using FsEntryAttributeValue = std::variant<EmbeddedAttributeValue, FileId>;
