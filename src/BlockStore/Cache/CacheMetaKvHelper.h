#pragma once
// The cache id record ("M", u8 0) = (string id), and CacheMetadata, its owner over the shared key store.
// The id is a std::string, so its length counts no NUL.

#include <memory>
#include <string>

class KeyStore;

namespace BlockStore
{

class CacheMetaKvHelper
{
public:
    // The stored id, or an empty string when there is none.
    static std::string InitializeCacheId(KeyStore* store);
    // The stored id; the store's not-found error when there is none.
    static std::string GetCacheId(KeyStore* store);
    static void WriteCacheId(KeyStore* store, const std::string& id);
};

class CacheMetadata
{
public:
    explicit CacheMetadata(std::shared_ptr<KeyStore> store) : m_store(std::move(store)) {}

    // Marks the metadata open and returns the stored id (empty when none).
    std::string Open();
    bool IsOpened() const { return m_opened; }
    void SetCacheId(const std::string& id);
    std::string GetCacheId() const;

private:
    std::shared_ptr<KeyStore> m_store;
    bool m_opened = false;
};

} // namespace BlockStore
