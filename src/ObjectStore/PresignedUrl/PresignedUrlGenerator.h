#pragma once
// PresignedUrlGenerator: makes time-limited URLs that grant one method on one object of one bucket
// without further credentials. Implementations are immutable once built; any thread may use them.

#include <cstdint>
#include <string>

class PresignedUrlGenerator
{
public:
    virtual ~PresignedUrlGenerator() = default;
    // A GET URL of `key`, valid `expirySeconds` (1..604800).
    virtual std::string Generate(const std::string& key, uint64_t expirySeconds) const = 0;
    // A HEAD URL of `key`, valid `expirySeconds` (1..604800).
    virtual std::string GenerateHeadUrl(const std::string& key, uint64_t expirySeconds) const = 0;
};
