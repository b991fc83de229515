#pragma once
// FsEntryState: the state of one entry as the file system reports it, five bytes:
//
//   pinState     EntryPinState   0 NotPinned, 1 Pinning, 2 Pinned, 3 Failed
//   isDirty      bool            local changes not yet written back
//   remoteUpload RemoteData      whether another node still holds changes of the file that are not uploaded:
//                                0 No     no other node has pending changes
//                                1 Yes    another node's upload is in progress
//                                2 Stuck  another node's newest change is older than the stuck-state interval
//   isVirtual    bool            a directory of a virtual root, above the user's shares
//   isExternal   bool            a file whose data lives outside the volmark
//
// A plain value.

#include <cstdint>
#include <string>

enum class EntryPinState : uint8_t
{
    NotPinned = 0,
    Pinning = 1,
    Pinned = 2,
    Failed = 3,
};

struct FsEntryState
{
    enum RemoteData : uint8_t
    {
        No = 0,
        Yes = 1,
        Stuck = 2,
    };

    EntryPinState pinState = EntryPinState::NotPinned;
    bool isDirty = false;
    RemoteData remoteUpload = No;
    bool isVirtual = false;
    bool isExternal = false;

    bool operator==(const FsEntryState& other) const = default;

    // "no", "yes", "stuck"; "Unknown" for any other value.
    static std::string RemoteDataStateToString(RemoteData state)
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
};
