#pragma once
// Holds one move-only value (a unique owner of a message, a vector) so that it can live inside a
// copyable callable such as std::function. Copying the wrapper moves the value out of the source, even
// a const one, and leaves the source moved-from.

#include <utility>

template <class T> class MoveOnCopyWrapper
{
public:
    MoveOnCopyWrapper() = default;
    explicit MoveOnCopyWrapper(T value) : m_value(std::move(value)) {}
    MoveOnCopyWrapper(const MoveOnCopyWrapper& other) : m_value(std::move(other.m_value)) {}
    MoveOnCopyWrapper(MoveOnCopyWrapper&& other) noexcept : m_value(std::move(other.m_value)) {}
    MoveOnCopyWrapper& operator=(const MoveOnCopyWrapper& other)
    {
        m_value = std::move(other.m_value);
        return *this;
    }
    MoveOnCopyWrapper& operator=(MoveOnCopyWrapper&& other) noexcept
    {
        m_value = std::move(other.m_value);
        return *this;
    }

    T& Get() const { return m_value; }
    T Take() const { return std::move(m_value); }

private:
    mutable T m_value;
};
