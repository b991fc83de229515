#pragma once
// DaemonContext: the process-wide holder of the key-stack version, reached through
// Singleton<DaemonContext>::Instance(). This library serves key stack 3 only: GetKeyStackVersion() reports
// KeyStackV3 for the whole life of the process, and SetKeyStackVersion refuses any other generation.
//
// Thread-safe: nothing here changes after construction.

#include "Common/Volmark/VolmarkVersion.h"

class DaemonContext
{
public:
    KeyStackVersion GetKeyStackVersion() const { return KeyStackV3; }
    // Accepts KeyStackV3 (changing nothing); throws KeyStackVersionException for anything else.
    void SetKeyStackVersion(KeyStackVersion version);
};

// The process-wide key-stack version, what Singleton<DaemonContext>::Instance().GetKeyStackVersion()
// reports. Inline because every tuple and version width depends on it and it never changes.
constexpr KeyStackVersion CurrentKeyStackVersion()
{
    return KeyStackV3;
}
