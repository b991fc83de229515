#pragma once
// The checksum a page record keeps of its cached block. A page holds the block's raw bytes: its aux area
// (the string map that says how the block is encoded: compression, IV, authentication tag, the metadata
// operation) and the encoded data behind it. The checksum covers all of them, so that no damaged byte of
// either part reaches a reader or the stage below.
//
//   digest form  "\0PD1" + the first 16 bytes of SHA-256(block id as u32 little-endian, raw bytes)
//   tag form     the block's "tag" aux value (empty when it has none): what pages recorded before the
//                digest form existed hold; such a page is checked by its tag alone, and gets the digest
//                form the next time its block is stored
//
// Stateless; any thread.

#include <cstdint>
#include <string>

#include "Common/Buffers/Range.h"

namespace BlockStore
{

struct Block;

class PageChecksum
{
public:
    static constexpr size_t DIGEST_BYTES = 16;

    // The digest form for a block's raw bytes.
    static std::string Of(uint32_t blockId, const MemRange& raw);
    static std::string Of(const Block& block);
    static bool IsDigest(const std::string& checksum);

    // Empty when the block's bytes agree with the recorded checksum, else what disagrees. Never throws:
    // an aux area that cannot be parsed is a disagreement.
    static std::string Verify(const std::string& checksum, const Block& block);
};

} // namespace BlockStore
