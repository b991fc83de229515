#include "Platform/VelorPortFinderLinux.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace
{

constexpr const char* LISTEN_STATE = "0A";

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path.string());
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// Socket inodes held by one process: its fds link to "socket:[<inode>]".
std::vector<uint64_t> SocketInodes(const fs::path& processDir)
{
    std::vector<uint64_t> inodes;
    boost::system::error_code ec;
    for (fs::directory_iterator it(processDir / "fd", ec), end; !ec && it != end; it.increment(ec))
    {
        boost::system::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        if (linkError || target.rfind("socket:[", 0) != 0 || target.back() != ']')
            continue;
        try
        {
            inodes.push_back(std::stoull(target.substr(8, target.size() - 9)));
        }
        catch (const std::exception&)
        {
        }
    }
    return inodes;
}

std::string OwnExecutable()
{
    boost::system::error_code ec;
    const auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

} // namespace

std::vector<std::pair<uint64_t, uint16_t>> VelorPortFinderLinux::ParseListeningSockets(const std::string& table)
{
    // Columns: sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    std::vector<std::pair<uint64_t, uint16_t>> result;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        uint64_t inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const auto colon = local.rfind(':');
        if (state != LISTEN_STATE || colon == std::string::npos || inode == 0)
            continue;
        try
        {
            const unsigned long port = std::stoul(local.substr(colon + 1), nullptr, 16);
            if (port <= 0xFFFF)
                result.emplace_back(inode, static_cast<uint16_t>(port));
        }
        catch (const std::exception&)
        {
        }
    }
    return result;
}

std::vector<uint16_t> VelorPortFinderLinux::FindPortsOf(const std::string& executable, const std::string& procRoot)
{
    const fs::path root(procRoot);
    std::unordered_map<uint64_t, uint16_t> listening;
    for (const char* table : {"net/tcp", "net/tcp6"})
        for (const auto& [inode, port] : ParseListeningSockets(ReadAll(root / table)))
            listening.emplace(inode, port);

    std::set<uint16_t> ports;
    boost::system::error_code ec;
    fs::directory_iterator it(root, ec), end;
    if (ec || executable.empty())
        return {};
    for (; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        boost::system::error_code linkError;
        // A process we may not inspect (another user's) simply does not count.
        if (fs::read_symlink(it->path() / "exe", linkError).string() != executable || linkError)
            continue;
        for (uint64_t inode : SocketInodes(it->path()))
        {
            const auto found = listening.find(inode);
            if (found != listening.end())
                ports.insert(found->second);
        }
    }
    return {ports.begin(), ports.end()};
}

std::vector<uint16_t> VelorPortFinderLinux::FindPorts()
{
    return FindPortsOf(OwnExecutable());
}
