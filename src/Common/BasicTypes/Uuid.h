#pragma once
// UUIDs: the 16-byte field, the text forms and the random source.
//
// The serialised field is the 16 bytes of the UUID unchanged (no tag, no length). Text: the canonical
// 36-character lower-case form 8-4-4-4-12. ToUuid also takes the 32 digits without hyphens, either case,
// and either form in braces.
//
// UuidGenerator draws every UUID from the operating system's randomness (getrandom), so identifiers of
// different generators and processes do not collide through a shared or guessable seed. It keeps no state
// and may be used from several threads at once.

#include <cstddef>
#include <ostream>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "Common/Buffers/MutableBuffer.h"

using Uuid = boost::uuids::uuid;

// Copies the 16 bytes to `offset` (growing the buffer when needed); returns offset + 16.
size_t Serialize(const Uuid& uuid, MutableBuffer* buffer, size_t offset);
// Reads 16 bytes at `offset` into `out`; returns offset + 16. A short range throws SerializationException.
size_t Deserialize(const MemRange& range, Uuid* out, size_t offset);

std::string ToString(const Uuid& uuid);
// Throws std::runtime_error "invalid uuid string" for anything but the accepted forms.
Uuid ToUuid(const std::string& text);

class UuidGenerator
{
public:
    UuidGenerator() = default;
    // A random version-4 UUID of the RFC 4122 variant.
    Uuid Generate() const;
};
