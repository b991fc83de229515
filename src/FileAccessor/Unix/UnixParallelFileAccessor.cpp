#include "FileAccessor/Unix/UnixParallelFileAccessor.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"

namespace
{

thread_local const UnixParallelFileAccessor* t_workerOf = nullptr;

} // namespace

UnixParallelFileAccessor::UnixParallelFileAccessor() : m_inner(MakeFileAccessor()) {}

UnixParallelFileAccessor::~UnixParallelFileAccessor()
{
    try
    {
        Close();
    }
    catch (const std::exception& e)
    {
        static const Logger logger("FileAccessor");
        LOG_ERROR(logger, "Closing a parallel file accessor failed: ", e.what());
        // Threads still running would outlive the object: stop them whatever happened.
        StopWorkers();
    }
}

void UnixParallelFileAccessor::Create(const std::string& path)
{
    m_inner->Create(path);
}

void UnixParallelFileAccessor::Open(const std::string& path, FileAccessMode mode, IoFlushPolicy flushPolicy,
                                    IoDataPolicy dataPolicy)
{
    Close();
    m_inner->Open(path, mode, flushPolicy, dataPolicy);
    {
        std::lock_guard lock(m_mutex);
        m_stopWorkers = false;
    }
    try
    {
        for (unsigned i = 0; i < IO_THREADS; ++i)
            m_workers.emplace_back([this] { WorkerLoop(); });
    }
    catch (...)
    {
        // No thread may outlive a failed Open: the accessor stays closed.
        StopWorkers();
        m_inner->Close();
        throw;
    }
    std::lock_guard lock(m_mutex);
    m_open = true;
}

void UnixParallelFileAccessor::Close()
{
    if (t_workerOf == this)
        VELOR_THROW(InvalidStateException("Cannot close a parallel file accessor from its own I/O thread"));
    {
        std::unique_lock lock(m_mutex);
        if (!m_open)
            return;
        m_open = false; // new requests are refused from here on
        m_drained.wait(lock, [this] { return m_inFlight == 0; });
    }
    StopWorkers();
    m_inner->Close();
}

void UnixParallelFileAccessor::StopWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopWorkers = true;
    }
    m_workAvailable.notify_all();
    for (auto& worker : m_workers)
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
            worker.join();
    m_workers.clear();
}

void UnixParallelFileAccessor::Flush()
{
    m_inner->Flush();
}

uint64_t UnixParallelFileAccessor::GetSize() const
{
    return m_inner->GetSize();
}

void UnixParallelFileAccessor::SetSize(uint64_t size)
{
    m_inner->SetSize(size);
}

void UnixParallelFileAccessor::SubmitRead(uint64_t offset, MutableBufferBase* buffer, IoCompletion completion)
{
    Submit([inner = m_inner.get(), offset, buffer] { return inner->Read(offset, buffer); }, std::move(completion));
}

void UnixParallelFileAccessor::SubmitWrite(uint64_t offset, const Range<char>& data, IoCompletion completion)
{
    Submit([inner = m_inner.get(), offset, data] { return inner->Write(offset, data); }, std::move(completion));
}

void UnixParallelFileAccessor::Submit(Job job, IoCompletion completion)
{
    {
        std::lock_guard lock(m_mutex);
        // Checked and counted under the lock that Close takes, so an I/O is either refused or
        // counted before Close starts waiting: none can slip in behind a closing accessor.
        if (!m_open)
            VELOR_THROW(IoException("Cannot accept more IOs"));
        ++m_inFlight;
        m_queue.emplace_back(std::move(job), std::move(completion));
    }
    m_workAvailable.notify_one();
}

void UnixParallelFileAccessor::WorkerLoop()
{
    t_workerOf = this;
    for (;;)
    {
        std::pair<Job, IoCompletion> item;
        {
            std::unique_lock lock(m_mutex);
            m_workAvailable.wait(lock, [this] { return m_stopWorkers || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and every accepted I/O has been taken
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        uint64_t bytes = 0;
        std::exception_ptr error;
        try
        {
            bytes = item.first();
        }
        catch (...)
        {
            error = std::current_exception();
        }
        try
        {
            if (item.second)
                item.second(bytes, error);
        }
        catch (const std::exception& e)
        {
            static const Logger logger("FileAccessor");
            LOG_ERROR(logger, "An I/O completion raised: ", e.what());
        }
        bool last = false;
        {
            std::lock_guard lock(m_mutex);
            last = --m_inFlight == 0 && !m_open;
        }
        if (last)
            m_drained.notify_all();
    }
}

std::unique_ptr<AsyncFileAccessor> MakeAsyncFileAccessor()
{
    return std::make_unique<UnixParallelFileAccessor>();
}
