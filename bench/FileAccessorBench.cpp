// Parallel file reads: the parallel accessor (8 I/O threads) beside a plain pread loop over the same file.
// The file's pages are dropped from the page cache before every iteration where the kernel allows it.
// The file (256 MiB, 16 MiB in a smoke run, see BenchSupport.h) is kept in the temporary folder for the
// next run.
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "BenchSupport.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "FileAccessor/AsyncFileAccessor.h"

namespace
{

constexpr size_t CHUNK = 1u << 20; // the file's write unit

size_t FileSize()
{
    return Bench::Scaled(256u << 20, 16u << 20);
}

const std::string& BenchFile()
{
    static const std::string path = []
    {
        const size_t size = FileSize();
        const auto file = boost::filesystem::temp_directory_path() /
                          ("velor-bench-parallel-read-" + std::to_string(size >> 20) + "M.dat");
        if (!boost::filesystem::exists(file) || boost::filesystem::file_size(file) != size)
        {
            auto writer = MakeFileAccessor();
            writer->Create(file.string());
            writer->Open(file.string(), FileAccessMode::ReadWrite, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
            std::string block(CHUNK, '\0');
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>(i * 31 + 7);
            for (size_t offset = 0; offset < size; offset += CHUNK)
                writer->Write(offset, ToMemRange(block));
            writer->Flush();
            writer->Close();
        }
        return file.string();
    }();
    return path;
}

void DropCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Arg: the size of one read.
void BM_ParallelFileRead(benchmark::State& state)
{
    const std::string& path = BenchFile();
    const size_t fileSize = FileSize();
    const size_t chunk = static_cast<size_t>(state.range(0));
    std::vector<char> memory(fileSize);
    std::vector<std::unique_ptr<BasicMutableBuffer>> buffers;
    for (size_t offset = 0; offset < fileSize; offset += chunk)
        buffers.push_back(std::make_unique<BasicMutableBuffer>(MemRange(memory.data() + offset, chunk)));
    auto accessor = MakeAsyncFileAccessor();
    accessor->Open(path, FileAccessMode::ReadOnly, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
    for (auto _ : state)
    {
        state.PauseTiming();
        DropCache(path);
        state.ResumeTiming();
        std::mutex mutex;
        std::condition_variable done;
        size_t left = buffers.size();
        for (size_t i = 0; i < buffers.size(); ++i)
            accessor->SubmitRead(i * chunk, buffers[i].get(),
                                 [&](uint64_t, std::exception_ptr)
                                 {
                                     std::lock_guard lock(mutex);
                                     if (--left == 0)
                                         done.notify_one();
                                 });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return left == 0; });
    }
    accessor->Close();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

void BM_ParallelFileRead_Pread(benchmark::State& state)
{
    const std::string& path = BenchFile();
    const size_t fileSize = FileSize();
    const size_t chunk = static_cast<size_t>(state.range(0));
    std::vector<char> memory(fileSize);
    const int fd = ::open(path.c_str(), O_RDONLY);
    for (auto _ : state)
    {
        state.PauseTiming();
        DropCache(path);
        state.ResumeTiming();
        for (size_t offset = 0; offset < fileSize; offset += chunk)
            benchmark::DoNotOptimize(::pread(fd, memory.data() + offset, chunk, static_cast<off_t>(offset)));
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

} // namespace

BENCHMARK(BM_ParallelFileRead)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(8 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ParallelFileRead_Pread)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(8 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
