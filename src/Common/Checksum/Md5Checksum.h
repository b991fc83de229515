#pragma once
// MD5 digests in the system's text form, and an order-independent running checksum.
//
//   text form: 16 pairs of upper-case hex digits separated by "-", 47 characters
//              (no bytes: D4-1D-8C-D9-8F-00-B2-04-E9-80-09-98-EC-F8-42-7E)
//
// UpdateMD5Checksum XORs a record's digest into a running checksum, so a checksum over a set of records
// does not depend on their order, and applying a record twice removes it again.
//
// Thread-safe: each thread digests with a context of its own.

#include <array>
#include <cstddef>
#include <string>

#include "Common/Buffers/Range.h"

using Md5Digest = std::array<unsigned char, 16>;

Md5Digest CalculateMD5Digest(const void* data, size_t size);
std::string CalculateMD5Checksum(const void* data, size_t size);
std::string ToString(const Md5Digest& digest);
void UpdateMD5Checksum(const MemRange& range, Md5Digest& checksum);
