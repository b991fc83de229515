// The Azure storage client's process-wide log level.
//
// The Azure back end reads GetLogLevel() when it builds its client and whenever it logs; the logger
// configuration sets it when a level is given for the logger name "Azure". Header-only, lock-free.
#pragma once

#include "Common/Logger/Logger.h"

#include <atomic>
#include <cstdint>

class AzureLowLevelHelper
{
public:
    enum class AzureLogLevel : uint8_t
    {
        Off = 0,
        Error,
        Warning,
        Informational,
        Verbose,
    };

    // disabled: off; fatal, critical, error: error; warning: warning; notice, info: informational;
    // debug, trace and any higher number: verbose. Applies to all later operations.
    static void EnableLogging(LogLevel level) { Level().store(ToAzureLogLevel(level)); }

    static AzureLogLevel GetLogLevel() { return Level().load(); }

    static AzureLogLevel ToAzureLogLevel(LogLevel level)
    {
        const int n = static_cast<int>(level);
        if (n == 0)
            return AzureLogLevel::Off;
        if (n <= 3)
            return AzureLogLevel::Error;
        if (n == 4)
            return AzureLogLevel::Warning;
        if (n <= 6)
            return AzureLogLevel::Informational;
        return AzureLogLevel::Verbose;
    }

private:
    static std::atomic<AzureLogLevel>& Level()
    {
        static std::atomic<AzureLogLevel> level{AzureLogLevel::Warning};
        return level;
    }
};
