// Shared helpers of the logger tests: one file log per test process in a temporary directory, and a
// bounded wait for lines to arrive from the asynchronous writer thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace LoggerTest
{
inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The process's file log, set up on first use with the root logger at info; its folder goes at exit.
inline const std::string& FileLogPath()
{
    struct FileLog
    {
        std::filesystem::path dir;
        std::string file;
        ~FileLog()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    static const FileLog log = []
    {
        auto dir = std::filesystem::temp_directory_path() / ("velor-logger-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Poco::Logger::root().setLevel(static_cast<int>(LogLevel::Info));
        Singleton<Logging>::Instance().DoSetFormat("default");
        auto file = (dir / "test.log").string();
        Singleton<Logging>::Instance().DoSetupFileLog(file, 10);
        return FileLog{dir, file};
    }();
    return log.file;
}

// Waits (at most 10 s) until `done` holds for the file's lines; returns the lines it last read.
inline std::vector<std::string> WaitForLines(const std::function<bool(const std::vector<std::string>&)>& done)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
    {
        lines = ReadLines(FileLogPath());
        if (done(lines))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
}

inline bool EndsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The number of lines the file log holds now: a test passes it to WaitForMarker to read only what it wrote
// itself, not what an earlier run of it in the same process wrote.
inline size_t LineCount()
{
    return ReadLines(FileLogPath()).size();
}

// Waits until a line ending in `marker` has arrived after the first `first` lines; returns those later lines.
inline std::vector<std::string> WaitForMarker(const std::string& marker, size_t first = 0)
{
    auto lines = WaitForLines(
        [&](const std::vector<std::string>& all)
        {
            for (size_t i = first; i < all.size(); ++i)
                if (EndsWith(all[i], marker))
                    return true;
            return false;
        });
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())));
    return lines;
}
} // namespace LoggerTest
