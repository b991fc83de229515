#pragma once
// SecureString: the string type of every key, password, pass phrase and token.
//
// Contract:
//  - SecureAllocator<T> takes plain heap storage and, on release, overwrites the
//    n * sizeof(T) bytes with OPENSSL_cleanse before freeing them (nothing to wipe
//    when n is 0).
//  - SecureString therefore wipes every heap buffer it gives up: on destruction and
//    whenever it replaces its buffer (growth, shrink_to_fit).
//  - Characters held in the string object itself (the small-string buffer) never
//    reach the allocator and are not wiped by it. Code that must not leave even a
//    short secret behind calls SecureWipe() before the string goes away.
//  - It is a distinct type from std::string; conversions copy explicitly
//    (ToSecureString / ToPlainString), so a secret never silently becomes a plain
//    string.

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include <openssl/crypto.h>

namespace Crypto::Detail
{
// Test hook: called with the address and byte count of every buffer a
// SecureAllocator wipes. Null by default; tests install a recorder.
using WipeObserver = void (*)(const void* data, std::size_t bytes);
inline WipeObserver& SecureWipeObserver()
{
    static WipeObserver observer = nullptr;
    return observer;
}
} // namespace Crypto::Detail

template <class T> class SecureAllocator
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    SecureAllocator() noexcept = default;
    template <class U> SecureAllocator(const SecureAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (p != nullptr && n != 0)
        {
            OPENSSL_cleanse(p, n * sizeof(T));
            if (auto observer = Crypto::Detail::SecureWipeObserver())
            {
                observer(p, n * sizeof(T));
            }
        }
        ::operator delete(p);
    }

    template <class U> bool operator==(const SecureAllocator<U>&) const noexcept { return true; }
};

using SecureString = std::basic_string<char, std::char_traits<char>, SecureAllocator<char>>;

inline SecureString ToSecureString(std::string_view text)
{
    return SecureString(text.data(), text.size());
}
inline std::string ToPlainString(const SecureString& text)
{
    return std::string(text.data(), text.size());
}

// Overwrites the characters of the string (including the small-string buffer) and
// empties it. The heap buffer, if any, is wiped again when it is released.
inline void SecureWipe(SecureString& text)
{
    if (!text.empty())
    {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}
