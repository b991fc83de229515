#include "Common/Profile/ProfileManager.h"

#include <iomanip>
#include <regex>

namespace
{
const char* UnitOf(int64_t v)
{
    if (v >= 2'000'000'000)
        return "s";
    if (v >= 2'000'000)
        return "ms";
    if (v >= 2'000)
        return "us";
    return "ns";
}

void WriteTime(std::ostream& out, int width, ProfileDuration d)
{
    const int64_t v = d.count();
    out << std::right << std::setw(width) << ScaleProfileTime(v) << UnitOf(v);
}
} // namespace

int64_t ScaleProfileTime(int64_t v)
{
    if (v >= 2'000'000'000)
        return v / 1'000'000'000;
    if (v >= 2'000'000)
        return v / 1'000'000;
    if (v >= 2'000)
        return v / 1'000;
    return v;
}

std::string FormatProfileTime(int64_t v)
{
    return std::to_string(ScaleProfileTime(v)) + UnitOf(v);
}

ProfileManager::ProfileManager()
{
    m_profilers.max_load_factor(1.0f);
}

std::map<std::string, std::shared_ptr<ProfilerBase>> ProfileManager::GetProfilers(const std::string& pattern) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::regex expression(pattern, std::regex::ECMAScript);
    std::map<std::string, std::shared_ptr<ProfilerBase>> result;
    for (const auto& [name, profiler] : m_profilers)
        if (std::regex_match(name, expression))
            result.emplace(name, profiler);
    return result;
}

void ProfileManager::ResetAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [name, profiler] : m_profilers)
        profiler->Reset();
}

size_t ProfileManager::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_profilers.size();
}

std::ostream& operator<<(std::ostream& out, const std::pair<const std::string, std::shared_ptr<ProfilerBase>>& row)
{
    const auto& p = *row.second;
    out << std::left << std::setw(59) << row.first;
    out << "|" << std::right << std::setw(9) << p.Iterations();
    out << "|";
    WriteTime(out, 9, p.AverageTime());
    out << "|";
    WriteTime(out, 9, p.MinTime());
    out << "|";
    WriteTime(out, 9, p.MaxTime());
    out << "|";
    WriteTime(out, 8, p.StandardDeviationTime());
    out << "\n" << std::flush;
    return out;
}

std::ostream& operator<<(std::ostream& out, const std::map<std::string, std::shared_ptr<ProfilerBase>>& profilers)
{
    out << "Profiler name                                                   count    avg time    min time    max time  "
           "  sd time\n";
    out << "-------------                                                   -----    --------    --------    --------  "
           "  -------\n";
    for (const auto& row : profilers)
        out << row;
    out << "\n" << std::flush;
    return out;
}

std::ostream& operator<<(std::ostream& out, const ProfileManager& manager)
{
    std::map<std::string, std::shared_ptr<ProfilerBase>> copy;
    {
        std::lock_guard<std::mutex> lock(manager.m_mutex);
        copy.insert(manager.m_profilers.begin(), manager.m_profilers.end());
    }
    return out << copy;
}
