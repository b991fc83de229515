#pragma once
// One volmark of a workspace listing, as the account web service describes it.

#include <cstdint>
#include <string>

namespace VelorNativeSdk
{
struct VolmarkInfo
{
    std::string id;
    std::string name;
    std::string created; // as the web service gives it; empty when omitted
    uint64_t size = 0;   // total bytes; 0 when omitted
};
} // namespace VelorNativeSdk
