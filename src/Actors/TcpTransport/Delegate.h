#pragma once
// Delegate<void(Args...)>: one callback slot through which the TCP transport reports an event upwards
// (connection -> host -> host manager -> transport, listener -> host manager).
//
// A slot holds at most one callable, inside an immutable holder shared by the slot and by every call in
// progress. Any thread may invoke, replace (move-assign) or clear a slot while other threads invoke it:
//   - a spin flag guards only the copy or swap of the holder pointer, never a call or a destructor, so a
//     callable may replace or clear the very slot it was called through;
//   - a call that took its snapshot before a replacement runs the old callable to its end, and the old
//     callable (with whatever it binds) is released by whichever side lets go of it last;
//   - clearing does not wait for calls in progress: a target may get one callback after it was detached.
// Invoking an empty slot (default-built, moved from, or built from an empty function) does nothing.
// An exception thrown by the callable reaches the invoker; the slot stays usable.
// Arguments are forwarded as the signature declares them: a `std::unique_ptr<T>&` lets the callee take the
// object, whatever it leaves stays with the caller.
// Copying is not offered; destruction takes no flag (a slot dies with its owner, unreachable by others).

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

template <class Signature> class Delegate;

template <class... Params> class Delegate<void(Params...)>
{
public:
    using Function = std::function<void(Params...)>;

    Delegate() = default;
    // Makes a holder even for an empty function (the form that clears a slot when moved in).
    Delegate(const Function& function) : m_holder(std::make_shared<const Function>(function)) {}
    Delegate(Delegate&& other) noexcept : m_holder(other.Take()) {}
    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;

    // Takes the source's holder, leaving the source empty. The two flags are never held together, so two
    // threads moving slots in opposite directions cannot deadlock.
    Delegate& operator=(Delegate&& other) noexcept
    {
        if (&other == this)
            return *this;
        std::shared_ptr<const Function> incoming = other.Take();
        std::shared_ptr<const Function> previous;
        Lock();
        previous = std::move(m_holder);
        m_holder = std::move(incoming);
        Unlock();
        // `previous` is released here, outside the flag: it may run a destructor of the old callable.
        return *this;
    }

    template <class... Args> void operator()(Args&&... args) const
    {
        Lock();
        std::shared_ptr<const Function> snapshot = m_holder;
        Unlock();
        if (snapshot && *snapshot)
            (*snapshot)(std::forward<Args>(args)...);
    }

    // True when the slot holds a non-empty callable (a snapshot; another thread may change it at once).
    bool IsSet() const
    {
        Lock();
        const bool set = m_holder && *m_holder;
        Unlock();
        return set;
    }

private:
    std::shared_ptr<const Function> Take() noexcept
    {
        Lock();
        std::shared_ptr<const Function> taken = std::move(m_holder);
        Unlock();
        return taken;
    }

    // Test-and-test-and-set with a bounded busy wait (2, 4, ... 64 empty turns); never sleeps or yields:
    // the flag is held for one pointer copy or swap only.
    void Lock() const noexcept
    {
        if (!m_flag.exchange(true, std::memory_order_acquire))
            return;
        unsigned spins = 2;
        for (;;)
        {
            while (m_flag.load(std::memory_order_relaxed))
            {
                for (unsigned i = 0; i < spins; ++i)
                    asm volatile(""); // an empty turn the compiler keeps
            }
            if (spins < 64)
                spins *= 2;
            if (!m_flag.exchange(true, std::memory_order_acquire))
                return;
        }
    }
    void Unlock() const noexcept { m_flag.store(false, std::memory_order_release); }

    mutable std::atomic<bool> m_flag{false};
    std::shared_ptr<const Function> m_holder;
};
