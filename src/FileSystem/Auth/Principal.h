#pragma once
// Auth::Principal: who is logged in to a linked volmark: the principal's name, its identity provider and
// whether it is a user or a group. A plain value.

#include <cstdint>
#include <string>

namespace Auth
{
struct Principal
{
    enum class Kind : uint8_t
    {
        User = 0,
        Group = 1,
    };

    std::string name;
    std::string provider;
    Kind kind = Kind::User;

    bool operator==(const Principal& other) const = default;
};
} // namespace Auth
