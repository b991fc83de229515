#pragma once
// The key and byte budget of an iteration that copies entries (StagePersistentIterator).
//
// ProceedWithNextKey(pair): once at least 2 entries were admitted and the admitted bytes reached the byte
// limit or the admitted count reached the key limit, refuse (counting nothing); otherwise count the pair
// and admit it. So the first two entries always pass, the entry that crosses the byte limit passes and the
// next one is refused, and a key limit n >= 2 admits exactly n entries. Sizes are GetBoxedSize.

#include <cstdint>

#include "KeyStore/Common/QueryLimit.h"
#include "MetaStore/Common/BoxedKeyValue.h"

class IteratorLimiterBase
{
public:
    virtual ~IteratorLimiterBase() = default;
    virtual bool ProceedWithNextKey(const BoxedKeyValue& pair) = 0;
    virtual uint64_t GetStorageSize() const = 0;
    virtual uint64_t GetStorageCount() const = 0;
};

class IteratorLimiter : public IteratorLimiterBase
{
public:
    explicit IteratorLimiter(const QueryLimit& limit) : m_limit(limit) {}

    bool ProceedWithNextKey(const BoxedKeyValue& pair) override
    {
        if (IsLimitReached())
            return false;
        UpdateSize(pair);
        return true;
    }
    bool IsLimitReached() const { return m_count >= 2 && (m_size >= m_limit.maxSize || m_count >= m_limit.maxKeys); }
    void UpdateSize(const BoxedKeyValue& pair)
    {
        const uint64_t size = pair.GetBoxedSize();
        ++m_count;
        m_size += size;
    }
    uint64_t GetStorageSize() const override { return m_size; }
    uint64_t GetStorageCount() const override { return m_count; }

private:
    QueryLimit m_limit;
    uint64_t m_count = 0;
    uint64_t m_size = 0;
};
