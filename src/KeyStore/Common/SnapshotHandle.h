#pragma once

// An opaque read view of one engine's state frozen when KeyStore::CreateSnapshot ran. Each engine derives
// its own handle class and accepts only its own handles.
class SnapshotHandle
{
public:
    virtual ~SnapshotHandle() = default;
};
