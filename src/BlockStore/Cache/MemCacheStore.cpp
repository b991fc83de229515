#include "BlockStore/Cache/MemCacheStore.h"

#include <cstring>

#include "Actors/AsyncTask.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace BlockStore
{

MemCacheStore::MemCacheStore(CacheVersion version, uint64_t pageSize, uint64_t pageCount)
    : m_version(version), m_pageSize(pageSize), m_pageCount(pageCount)
{
    if (pageSize == 0)
        VELOR_THROW(InvalidArgumentException("The cache page size must not be 0."));
}

CacheVersion MemCacheStore::Open(bool reset)
{
    if (m_opened)
        VELOR_THROW(InvalidStateException("CacheStore is already opened."));
    if (m_image.empty() || reset)
        m_image.assign(m_pageCount * m_pageSize, '\0');
    m_opened = true;
    return m_version;
}

CacheStorePageCheckFunction MemCacheStore::OpenForRecovery()
{
    Open(false);
    return [this](const PageDescriptor& page, bool)
    {
        if (page.pageId < GetPageCount())
            return true;
        LOG_WARNING(Singleton<Logging>::Instance().GetRootLogger(), "Cache store's maximum of ", GetPageCount(),
                    " is less than page ", page.pageId);
        return false;
    };
}

uint64_t MemCacheStore::GetPageCount() const
{
    if (!m_opened)
        return m_pageCount;
    return (m_image.size() + m_pageSize - 1) / m_pageSize;
}

void MemCacheStore::Cover(size_t end)
{
    if (m_image.size() < end)
        m_image.resize(end, '\0');
}

FutureRef<uint64_t> MemCacheStore::Save(uint64_t page, size_t offset, const Range<char>& data)
{
    const size_t at = page * m_pageSize + offset;
    if (data.Size() != 0)
    {
        Cover(at + data.Size());
        std::memcpy(&m_image[at], data.Data(), data.Size());
    }
    AsyncTask<uint64_t> done;
    done.Complete(uint64_t(data.Size()));
    return done.GetFuture();
}

void MemCacheStore::Load(uint64_t page, size_t offset, MutableBufferBase* buffer)
{
    const size_t at = page * m_pageSize + offset;
    const size_t size = buffer->Size();
    if (size == 0)
        return;
    Cover(at + size);
    std::memcpy(buffer->MutableData(), &m_image[at], size);
}

void MemCacheStore::LoadAll(std::vector<PageLoad>* loads)
{
    for (PageLoad& load : *loads)
        Load(load.page, load.offset, load.buffer);
}

void MemCacheStore::Resize(uint64_t pages)
{
    if (!m_opened)
        VELOR_THROW(InvalidStateException("Cache store not opened."));
    if (pages == GetPageCount())
        return;
    m_pageCount = pages;
    m_image.resize(pages * m_pageSize, '\0');
}

} // namespace BlockStore
