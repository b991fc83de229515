#pragma once
// ExternalId: the 64-bit number that stands for a FileId outside the metadata model (the host interface,
// hash tables). Its packing is shared with peers and stored data, so it is kept exactly:
//
//   key stack < 3:  node (16 bits) << 48 | counter & 0xFFFFFFFFFFFF
//   key stack 3:    node (32 bits) << 32 | counter & 0xFFFFFFFF      (the counter's high 32 bits are dropped)
//
// Because of that drop, two file ids of one node whose counters differ only above bit 31 share an
// ExternalId. It is therefore a compact label, not an identity: never look a file up by it or use it to
// decide that two files are the same; compare FileId values for that. As a hash it is fine (hash tables
// compare the full FileId on collision).

#include <cstdint>

#include "Common/Volmark/VolmarkVersion.h"

class FileId;

struct ExternalId
{
    uint64_t value = 0;

    constexpr ExternalId() = default;
    constexpr explicit ExternalId(uint64_t v) : value(v) {}
    constexpr operator uint64_t() const { return value; }

    static ExternalId Make(const FileId& id);
    static ExternalId Make(const FileId& id, KeyStackVersion keyStack);
};
