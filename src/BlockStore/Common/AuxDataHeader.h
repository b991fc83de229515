#pragma once
// BlockStore::AuxDataWriter and BlockStore::AuxDataHelper: the byte format of the string map kept in every
// block's 1024-byte aux area. The format persists in cache file pages and cloud objects.
//
//   offset 0: magic u32 0x5EBADEC0 little-endian (C0 DE BA 5E)
//   offset 4: a tuple in fixed element encoding
//     HeaderLen    u32 element (03 + 4 bytes LE)  byte length of the whole tuple, this element included
//     FormatVersion u32 element                   1
//     RawSize      u32 element                    the block's raw size when written by Block::SetAuxData,
//                                                 0 for a metadata-operation block; readers hand it back
//     EntryCount   u32 element                    number of entries
//     entries      string, string                 key then value, keys in ascending byte order
//   the rest of the area is zero
//
// A string element is 01, a u16 LE length, the bytes, then one 00 byte. Keys and values are byte strings
// (std::string, no terminator counted); "iv" and "tag" hold raw bytes.
//
// Example: {"compr_scheme": "lz4", "raw_size": "4096"} with RawSize 2024 is 67 bytes:
//   C0 DE BA 5E | 03 3F 00 00 00 | 03 01 00 00 00 | 03 E8 07 00 00 | 03 02 00 00 00 |
//   01 0C 00 "compr_scheme" 00 | 01 03 00 "lz4" 00 | 01 08 00 "raw_size" 00 | 01 04 00 "4096" 00
//
// Reading: an empty area, or one not starting with the magic, is the empty map. An area of 1 to 3 bytes
// fails the range size check (std::out_of_range). HeaderLen 0 and a FormatVersion other than 1 throw
// ObjectLayout::ObjectSerializerParseException (details "HeaderLen", "Unknown version for
// deserialization"); so does an element of the wrong kind where a number or a string is expected. Parsing
// is not bounded by HeaderLen: it reads EntryCount entries, and running past the area throws the tuple
// iterator's std::out_of_range (or KeyValueParseException for a malformed element). A repeated key keeps
// its first value. Nothing else is thrown.
//
// Stateless static functions; any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Common/Buffers/MutableBuffer.h"

class Tuple;
class TupleElementIterator;

namespace BlockStore
{

using AuxData = std::map<std::string, std::string>;

constexpr uint32_t AUX_HEADER_MAGIC = 0x5EBADEC0;
constexpr uint32_t AUX_FORMAT_VERSION = 1;

// The keys in use.
namespace AuxKeys
{
inline constexpr const char* METADATA = "metadata";
inline constexpr const char* COMPR_SCHEME = "compr_scheme";
inline constexpr const char* RAW_SIZE = "raw_size";
inline constexpr const char* IV = "iv";
inline constexpr const char* TAG = "tag";
} // namespace AuxKeys

class AuxDataWriter
{
public:
    // The header bytes; an empty buffer for an empty map. A count above 2^32 - 1 throws
    // boost::numeric::positive_overflow; a key or value above 65535 bytes InvalidArgumentException.
    static std::unique_ptr<MutableBuffer> SerializeHeader(const AuxData& auxData, size_t rawSize);
    // Appends EntryCount and the entries to `tuple`.
    static void WriteAuxData(Tuple* tuple, const AuxData& auxData);
};

class AuxDataHelper
{
public:
    static AuxData DeserializeHeader(const MemRange& area, size_t* rawSize = nullptr);
    static uint32_t ReadHeaderLen(TupleElementIterator* it);
    // Reads FormatVersion, RawSize and the entries; returns RawSize.
    static uint32_t ReadHeaderDescriptor(TupleElementIterator* it, AuxData* auxData);
    static void ReadAuxData(TupleElementIterator* it, AuxData* auxData);
    static std::pair<std::string, std::string> ReadAuxDataElement(TupleElementIterator* it);
};

} // namespace BlockStore
