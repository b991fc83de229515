#pragma once
// Permissions: a set of Permission values (full, read, write) as a bit set; Add is the union.
// A plain value.

#include <cstdint>
#include <initializer_list>
#include <ostream>

enum class Permission : uint8_t
{
    Full = 0,
    Read = 1,
    Write = 2,
};

class Permissions
{
public:
    Permissions() = default;
    Permissions(std::initializer_list<Permission> permissions)
    {
        for (Permission p : permissions)
            m_bits |= Bit(p);
    }

    static Permissions ReadOnly() { return Permissions{Permission::Read}; }

    bool Has(Permission p) const { return (m_bits & Bit(p)) != 0; }
    bool IsEmpty() const { return m_bits == 0; }
    void Add(const Permissions& other) { m_bits |= other.m_bits; }
    uint32_t GetBits() const { return m_bits; }

    bool operator==(const Permissions& other) const = default;

private:
    static uint32_t Bit(Permission p) { return 1u << static_cast<uint8_t>(p); }

    uint32_t m_bits = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Permissions& permissions)
{
    return os << "Permissions(" << permissions.GetBits() << ")";
}
