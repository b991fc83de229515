#pragma once
// The values that pre-hydration reports through the file system interfaces:
//
//   PreHydrationState      InProgress 0, Completed 1, Failed 2 (one byte)
//   PreHydrationEntryInfo  one pre-hydration root: its file id, state and path
//   PreHydrationOutcome    the result of starting a pre-hydration: the file id of the entry
//
// Plain values.

#include <cstdint>
#include <string>

#include "Common/FileId/FileId.h"

enum class PreHydrationState : uint8_t
{
    InProgress = 0,
    Completed = 1,
    Failed = 2,
};

// "InProgress", "Completed", "Failed"; any other value AssertionFailedException "Unknown PreHydrationState: "
// and the number.
std::string PreHydrationStateToString(PreHydrationState state);

struct PreHydrationEntryInfo
{
    FileId id;
    PreHydrationState state = PreHydrationState::InProgress;
    std::string path;

    bool operator==(const PreHydrationEntryInfo& other) const = default;
};

struct PreHydrationOutcome
{
    FileId id;
};
