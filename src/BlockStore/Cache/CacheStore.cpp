#include "BlockStore/Cache/CacheStore.h"

#include <boost/filesystem/operations.hpp>

#include "Actors/AsyncTask.h"
#include "Actors/ResumableActor.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/DataSizeFormatter.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "FileAccessor/AsyncFileAccessor.h"
#include "KeyStore/MemKeyStore/TerminationScope.h"

namespace BlockStore
{

namespace
{
std::string SizeText(uint64_t bytes)
{
    return DataSizeFormatter::Format(bytes, DataSizeFormatter::Binary);
}

uint64_t CheckedPageSize(uint64_t pageSize)
{
    if (pageSize == 0)
        VELOR_THROW(InvalidArgumentException("The cache page size must not be 0."));
    return pageSize;
}
} // namespace

CacheStore::CacheStore(CacheStoreParams params)
    : Logger("DataCache.Store"), m_currentVersion(params.version), m_path(std::move(params.path)),
      m_pageSize(CheckedPageSize(params.pageSize)), m_dataOffset(CacheFileHeader::DataOffset(m_pageSize))
{
}

CacheStore::~CacheStore()
{
    try
    {
        Close();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*this, "Failed to close the cache file: ", e.what());
    }
}

CacheVersion CacheStore::Open(bool reset)
{
    if (m_file)
        VELOR_THROW(InvalidStateException("The cache store is already opened."));
    m_shutdownClean = true;
    try
    {
        if (reset)
        {
            DeleteFile();
            CreateFile();
        }
        else
        {
            boost::system::error_code error;
            if (boost::filesystem::symlink_status(m_path, error).type() != boost::filesystem::file_not_found)
                OpenFile();
            else
            {
                LOG_INFO(*this, "Cache file doesn't exist.");
                DeleteFile();
                CreateFile();
            }
        }
        if (GetPageCount() < MIN_CACHE_PAGES)
            Resize(MIN_CACHE_PAGES);
    }
    catch (...)
    {
        // A failed open leaves no open store behind and writes nothing more: a file it could not take,
        // or could not give its smallest size, stays as it is.
        Abandon();
        throw;
    }
    LogParameters();
    return m_header.Version();
}

CacheStorePageCheckFunction CacheStore::OpenForRecovery()
{
    Open(false);
    return [this](const PageDescriptor& page, bool)
    {
        if (page.pageId < GetPageCount())
            return true;
        LOG_WARNING(*this, "Cache store's maximum of ", GetPageCount(), " is less than page ", page.pageId);
        return false;
    };
}

void CacheStore::CreateFile()
{
    const boost::filesystem::path parent = boost::filesystem::path(m_path).parent_path();
    if (!parent.empty())
    {
        boost::system::error_code error;
        boost::filesystem::create_directories(parent, error);
        if (error)
            VELOR_THROW(IoException(error.message()));
    }
    {
        TerminationScope scope(m_terminationPolicy);
        m_file = MakeAsyncFileAccessor();
        m_file->Create(m_path);
        m_file->Open(m_path, FileAccessMode::ReadWrite, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
    }
    m_header.Clear();
    m_header.SetMagic(CacheFileHeader::MAGIC);
    m_header.SetVersion(m_currentVersion);
    m_header.SetPageSize(m_pageSize);
    m_header.SetPageCount(0);
    m_header.SetState(CacheFileHeader::STATE_OPEN);
    WriteHeader();
    LOG_INFO(*this, "Cache file created.");
}

void CacheStore::OpenFile()
{
    {
        TerminationScope scope(m_terminationPolicy);
        m_file = MakeAsyncFileAccessor();
        m_file->Open(m_path, FileAccessMode::ReadWrite, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
    }
    LOG_INFO(*this, "Cache file opened.");
    if (!ReadHeader() || !ValidateHeader())
        VELOR_THROW(IoException("Invalid cache file format."));
    CheckConsistency();
    m_header.SetState(CacheFileHeader::STATE_OPEN);
    WriteHeader();
}

bool CacheStore::ReadHeader()
{
    try
    {
        TerminationScope scope(m_terminationPolicy);
        BasicMutableBuffer buffer(m_header.Data(), CacheFileHeader::SIZE);
        return CurrentActor()->Await(m_file->ReadAsync(0, &buffer)) == CacheFileHeader::SIZE;
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(*this, "Failed to read the cache file header: ", e.what());
        return false;
    }
}

bool CacheStore::ValidateHeader()
{
    if (m_header.Magic() != CacheFileHeader::MAGIC)
    {
        LOG_WARNING(*this, "Not a cache file.");
        return false;
    }
    if (m_header.Version() > m_currentVersion)
    {
        LOG_WARNING(*this, "Cache file version (", m_header.Version(), ") is newer than the current (",
                    m_currentVersion, ").");
        return false;
    }
    if (m_header.PageSize() != m_pageSize)
    {
        LOG_WARNING(*this, "Cache file has a page sizes of ", m_header.PageSize(),
                    ", cache initialized with page size of ", m_pageSize, ".");
        return false;
    }
    LOG_DEBUG(*this, "Cache file validated.");
    return true;
}

void CacheStore::CheckConsistency()
{
    if (m_header.State() == CacheFileHeader::STATE_OPEN)
    {
        LOG_WARNING(*this, "Cache file dirty shutdown detected.");
        m_shutdownClean = false;
    }
    if (m_header.Version() >= 2)
    {
        uint64_t length = 0;
        {
            TerminationScope scope(m_terminationPolicy);
            length = m_file->GetSize();
        }
        const uint64_t onDisk = PagesOnDisk(length);
        if (onDisk != m_header.PageCount())
        {
            LOG_WARNING(*this, "Found ", onDisk, " cache pages on disk, while ", m_header.PageCount(),
                        " were expected.");
            m_header.SetPageCount(onDisk);
        }
    }
}

uint64_t CacheStore::PagesOnDisk(uint64_t length) const
{
    // A trailing partial page counts as a page.
    return length <= m_dataOffset ? 0 : (length - m_dataOffset + m_pageSize - 1) / m_pageSize;
}

void CacheStore::WriteHeader()
{
    FutureRef<uint64_t> written;
    {
        TerminationScope scope(m_terminationPolicy);
        written = m_file->WriteAsync(0, MemRange(m_header.Data(), CacheFileHeader::SIZE));
    }
    TerminationScope scope(m_terminationPolicy);
    CurrentActor()->Await(written);
}

void CacheStore::Close()
{
    if (m_file)
    {
        LOG_INFO(*this, "Closing cache file ...");
        m_header.SetState(CacheFileHeader::STATE_CLOSED);
        try
        {
            WriteHeader();
        }
        catch (...)
        {
            Abandon();
            throw;
        }
        LOG_INFO(*this, "Cache file marked as closed.");
        {
            TerminationScope scope(m_terminationPolicy);
            std::unique_ptr<AsyncFileAccessor> file = std::move(m_file);
            file->Close();
        }
        LOG_INFO(*this, "Cache file closed.");
    }
    m_header.SetPageCount(0);
}

void CacheStore::Abandon()
{
    std::unique_ptr<AsyncFileAccessor> file = std::move(m_file);
    if (file)
    {
        try
        {
            file->Close();
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(*this, "Failed to close the cache file: ", e.what());
        }
    }
    m_header.SetPageCount(0);
}

void CacheStore::DeleteFile()
{
    boost::system::error_code error;
    boost::filesystem::remove(m_path, error);
    if (error && error != boost::system::errc::no_such_file_or_directory)
        VELOR_THROW(IoException("I/O error."), error.message());
}

FutureRef<uint64_t> CacheStore::Save(uint64_t page, size_t offset, const Range<char>& data)
{
    DEBUG_POINT(DebugPointNames::CacheCacheStoreSave);
    VELOR_PROFILE_FUNCTION();
    if (!m_file)
        VELOR_THROW(InitException("Cache store not opened."));
    if (data.Size() == 0)
    {
        AsyncTask<uint64_t> done;
        done.Complete(uint64_t(0));
        return done.GetFuture();
    }
    TerminationScope scope(m_terminationPolicy);
    return m_file->WriteAsync(m_dataOffset + page * m_pageSize + offset, data);
}

void CacheStore::Load(uint64_t page, size_t offset, MutableBufferBase* buffer)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_file)
        VELOR_THROW(InitException("Cache store not opened."));
    const size_t expected = buffer->Size();
    if (expected == 0)
        return;
    uint64_t read = 0;
    {
        TerminationScope scope(m_terminationPolicy);
        read = CurrentActor()->Await(m_file->ReadAsync(m_dataOffset + page * m_pageSize + offset, buffer));
    }
    if (read != expected)
        VELOR_THROW(IoException("Mismatch between expected and read bytes"), expected, read, page);
}

void CacheStore::LoadAll(std::vector<PageLoad>* loads)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_file)
        VELOR_THROW(InitException("Cache store not opened."));
    std::vector<FutureRef<uint64_t>> reads(loads->size());
    for (size_t i = 0; i < loads->size(); ++i)
    {
        PageLoad& load = (*loads)[i];
        if (load.buffer->Size() == 0)
            continue;
        try
        {
            TerminationScope scope(m_terminationPolicy);
            reads[i] = m_file->ReadAsync(m_dataOffset + load.page * m_pageSize + load.offset, load.buffer);
        }
        catch (...)
        {
            load.error = std::current_exception();
        }
    }
    FutureList pending;
    for (const FutureRef<uint64_t>& read : reads)
        if (read)
            pending.push_back(read);
    CurrentActor()->AwaitAll(pending.begin(), pending.end());
    for (size_t i = 0; i < loads->size(); ++i)
    {
        if (!reads[i])
            continue;
        PageLoad& load = (*loads)[i];
        try
        {
            uint64_t read = 0;
            {
                TerminationScope scope(m_terminationPolicy);
                read = reads[i]->Get();
            }
            if (read != load.buffer->Size())
                VELOR_THROW(IoException("Mismatch between expected and read bytes"), load.buffer->Size(), read,
                            load.page);
        }
        catch (...)
        {
            load.error = std::current_exception();
        }
    }
}

void CacheStore::Resize(uint64_t pages)
{
    if (!m_file)
        VELOR_THROW(InvalidStateException("Cache store not opened."));
    if (pages == GetPageCount())
        return;
    try
    {
        m_file->SetSize(pages * m_pageSize + m_dataOffset);
        m_header.SetPageCount(PagesOnDisk(m_file->GetSize()));
    }
    catch (const std::exception& e)
    {
        // The count stays what the file really holds, so no page beyond its end is ever handed out.
        try
        {
            m_header.SetPageCount(PagesOnDisk(m_file->GetSize()));
        }
        catch (const std::exception&)
        {
        }
        LOG_WARNING(*this, "Failed to resize the cache file to ", SizeText(pages * m_pageSize), ", keeping ",
                    GetPageCount(), " pages: ", e.what());
        throw;
    }
    LOG_DEBUG(*this, "Cache header rewritten with:");
    LOG_DEBUG(*this, "Page count: ", GetPageCount());
    LOG_DEBUG(*this, "Capacity:   ", SizeText(GetCapacity()));
}

void CacheStore::Flush()
{
    if (!m_file)
        VELOR_THROW(InitException("Cache store not opened."));
    TerminationScope scope(m_terminationPolicy);
    m_file->Flush();
}

void CacheStore::FinalizeUpgrade()
{
    if (!m_file)
        VELOR_THROW(InitException("Cache store not opened."));
    m_header.SetVersion(m_currentVersion);
    WriteHeader();
}

void CacheStore::LogParameters()
{
    if (!IsEnabled(LogLevel::Info))
        return;
    LOG_INFO(*this, "Cache store opened with:");
    LOG_INFO(*this, "File path:  \"", m_path, "\"");
    LOG_INFO(*this, "Page size:  ", SizeText(m_pageSize));
    LOG_INFO(*this, "Capacity:   ", SizeText(GetCapacity()));
}

} // namespace BlockStore
