#pragma once
// What a test does when a peer it needs is missing (node with s3rver or Azurite, Python with botocore or
// cryptography, a fixed port). A machine where an install failed must not run green having tested nothing,
// so where peers are required the test fails and says what is missing:
//
//   VELOR_ALLOW_SKIP=1                          skip (the one explicit opt-out; it wins over the others)
//   CI set and not empty, or VELOR_REQUIRE_PEERS=1   fail (scripts/test sets VELOR_REQUIRE_PEERS=1)
//   neither                                     skip (a developer's machine without the peers)
//
//   if (!server)
//       VELOR_PEER_MISSING(why);     // in a test body or SetUp: fails or skips, and returns from it

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace PeerRequirement
{

// The rule above over the three variables' values (null: not set).
inline bool Required(const char* ci, const char* requirePeers, const char* allowSkip)
{
    if (allowSkip && std::strcmp(allowSkip, "1") == 0)
        return false;
    return (ci && *ci != '\0') || (requirePeers && std::strcmp(requirePeers, "1") == 0);
}

// The rule over this process's environment.
inline bool Required()
{
    return Required(std::getenv("CI"), std::getenv("VELOR_REQUIRE_PEERS"), std::getenv("VELOR_ALLOW_SKIP"));
}

// The line a test that fails for a missing peer ends with.
inline std::string FailureNote()
{
    return " (peers are required here, CI or VELOR_REQUIRE_PEERS=1; VELOR_ALLOW_SKIP=1 skips instead)";
}

} // namespace PeerRequirement

// Fails the current test (peers required) or skips it, naming what is missing; returns from the function.
#define VELOR_PEER_MISSING(what)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        if (PeerRequirement::Required())                                                                               \
            GTEST_FAIL() << "missing peer: " << (what) << PeerRequirement::FailureNote();                              \
        else                                                                                                           \
            GTEST_SKIP() << (what);                                                                                    \
    } while (false)
