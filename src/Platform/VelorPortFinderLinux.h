// Finds the local TCP ports on which running daemon processes of this program
// listen, from the process list and socket tables under /proc:
//   /proc/<pid>/exe        which processes run the same executable
//   /proc/<pid>/fd/*       the socket inodes each of them holds
//   /proc/net/tcp, tcp6    which of those inodes are listening sockets, and their ports
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VelorPortFinderLinux
{
public:
    // Ports of processes whose executable is the running program's; empty when
    // the process list cannot be read.
    static std::vector<uint16_t> FindPorts();

    // Ports of processes whose resolved executable path equals `executable`,
    // sorted and without repeats. `procRoot` is the proc file system's mount.
    static std::vector<uint16_t> FindPortsOf(const std::string& executable, const std::string& procRoot = "/proc");

    // Listening sockets of one socket table text (the format of /proc/net/tcp):
    // pairs of socket inode and local port.
    static std::vector<std::pair<uint64_t, uint16_t>> ParseListeningSockets(const std::string& table);
};
