// Runs positional reads and writes of one file on a private pool of I/O threads.
//
//   caller --Submit--> [open? inFlight++] --queue--> 8 I/O threads --> inner Read/Write --> completion
//                                                                         inFlight-- --> wake Close
//
// Open starts the threads; Close refuses new I/Os, waits until every accepted
// one has completed, stops the threads and closes the file. The same holds for
// destruction without Close, so no accepted I/O is ever dropped.
// Submit and the control operations may be called from any thread; Close and
// the destructor must not run on an I/O thread (it would wait for itself) and
// throw InvalidStateException there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "FileAccessor/AsyncFileAccessor.h"

class UnixParallelFileAccessor : public AsyncFileAccessor
{
public:
    static constexpr unsigned IO_THREADS = 8;

    UnixParallelFileAccessor();
    ~UnixParallelFileAccessor() override;

    void Create(const std::string& path) override;
    void Open(const std::string& path, FileAccessMode mode, IoFlushPolicy flushPolicy,
              IoDataPolicy dataPolicy) override;
    void Close() override;
    void Flush() override;
    uint64_t GetSize() const override;
    void SetSize(uint64_t size) override;

    void SubmitRead(uint64_t offset, MutableBufferBase* buffer, IoCompletion completion) override;
    void SubmitWrite(uint64_t offset, const Range<char>& data, IoCompletion completion) override;

private:
    using Job = std::function<uint64_t()>;

    void Submit(Job job, IoCompletion completion);
    void WorkerLoop();
    void StopWorkers();

    std::shared_ptr<FileAccessor> m_inner;
    std::vector<std::thread> m_workers;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_drained;
    std::deque<std::pair<Job, IoCompletion>> m_queue;
    bool m_open = false;
    bool m_stopWorkers = false;
    int32_t m_inFlight = 0;
};
