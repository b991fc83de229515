#pragma once
// FsEntryState::RemoteData: whether another node still holds changes of a file that are not uploaded.
//
//   0 No     no other node has pending changes
//   1 Yes    another node's upload is in progress
//   2 Stuck  another node's newest change is older than the stuck-state interval

#include <cstdint>
#include <string>

namespace FsEntryState
{
enum RemoteData : uint8_t
{
    No = 0,
    Yes = 1,
    Stuck = 2,
};

// "no", "yes", "stuck"; "Unknown" for any other value.
inline std::string RemoteDataStateToString(RemoteData state)
{
    switch (state)
    {
    case No:
        return "no";
    case Yes:
        return "yes";
    case Stuck:
        return "stuck";
    }
    return "Unknown";
}
} // namespace FsEntryState
