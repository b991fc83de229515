#pragma once
// A scope held for the length of a read transaction: when it ends armed it runs its release action once.
// The engines of this library return a disarmed scope without an action.

#include <functional>
#include <utility>

class KeyStoreSnapshotScope
{
public:
    KeyStoreSnapshotScope() = default;
    explicit KeyStoreSnapshotScope(std::function<void()> release) : m_release(std::move(release)), m_armed(true) {}
    KeyStoreSnapshotScope(KeyStoreSnapshotScope&& other) noexcept
        : m_release(std::move(other.m_release)), m_armed(std::exchange(other.m_armed, false))
    {
    }
    KeyStoreSnapshotScope& operator=(KeyStoreSnapshotScope&& other) noexcept
    {
        if (this != &other)
        {
            Run();
            m_release = std::move(other.m_release);
            m_armed = std::exchange(other.m_armed, false);
        }
        return *this;
    }
    KeyStoreSnapshotScope(const KeyStoreSnapshotScope&) = delete;
    KeyStoreSnapshotScope& operator=(const KeyStoreSnapshotScope&) = delete;
    ~KeyStoreSnapshotScope() { Run(); }

    bool IsArmed() const { return m_armed; }
    void Disarm() { m_armed = false; }

private:
    void Run()
    {
        if (m_armed)
        {
            m_armed = false;
            if (m_release)
                m_release();
        }
    }

    std::function<void()> m_release;
    bool m_armed = false;
};
