#pragma once
// UnixPermissions::Owner: the Unix owner of an entry, user id then group id; 0xFFFFFFFF in either field
// means that it is not given. A plain value.

#include <cstdint>

namespace UnixPermissions
{
struct Owner
{
    static constexpr uint32_t NotGiven = 0xFFFFFFFF;
    uint32_t uid = NotGiven;
    uint32_t gid = NotGiven;

    bool operator==(const Owner& other) const = default;
};
} // namespace UnixPermissions
