#pragma once
// BlockStore::CryptoStoreControl: the crypto stage's diagnostics interface, and its counters.

#include <cstdint>

namespace BlockStore
{

struct CryptoPerformance
{
    uint64_t totalBytesEncrypted = 0;
    // Data bytes of blocks actually decrypted (blocks passed through untouched do not count).
    uint64_t totalBytesDecrypted = 0;
    int32_t concurrentEncrypts = 0;
    int32_t concurrentDecrypts = 0;
    // Reads that failed with a crypto error.
    uint64_t totalDecryptFailures = 0;
};

class CryptoStoreControl
{
public:
    virtual ~CryptoStoreControl() = default;
    virtual CryptoPerformance GetPerformance() const = 0;
};

} // namespace BlockStore
