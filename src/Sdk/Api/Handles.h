#pragma once
// The records behind the opaque handles of velor.h. Only the daemon handle owns its object; the others
// hold weak references, so they never keep a daemon or a link alive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Sdk/Api/LastError.h"
#include "Sdk/Daemon.h"
#include "Sdk/VolmarkInfo.h"

namespace VelorNativeSdk
{
class LinkContext;
}

struct velor_daemon
{
    std::shared_ptr<VelorNativeSdk::Daemon> daemon;
};

struct velor_workspace
{
    std::weak_ptr<VelorNativeSdk::Daemon> daemon;
    std::string id;
    std::string name;
};

struct velor_volmark
{
    std::weak_ptr<VelorNativeSdk::Daemon> daemon;
    std::weak_ptr<VelorNativeSdk::LinkContext> link;
    std::string id;
    std::string name;
};

struct velor_connect
{
    std::weak_ptr<VelorNativeSdk::LinkContext> link;
};

// The iterators share one behaviour: the first next() moves to position 0, each later one adds 1; the
// accessors read the element at the current position (so before the first next(), the first element).
template <class T> struct VelorIterator
{
    std::vector<T> items;
    uint64_t position = 0;
    bool started = false;

    int Next()
    {
        if (started)
            ++position;
        started = true;
        return position < items.size() ? 1 : 0;
    }
    const T* Current() const { return position < items.size() ? &items[position] : nullptr; }
};

namespace VelorNativeSdk::Api
{
inline constexpr char INVALID_ITERATOR[] = "Invalid iterator handle";
inline constexpr char NO_CURRENT_ITEM[] = "Iterator has no current item";

// Whether `handle` is set; a null one is a failure and sets the last error to `invalid`.
template <class H> bool Present(const H* handle, const char* invalid)
{
    if (handle != nullptr)
        return true;
    SetError(invalid);
    return false;
}

// The iterator's current item; null, with the last error set, for a null iterator or one past its end.
template <class It> auto CurrentItem(It* it) -> decltype(it->Current())
{
    if (!Present(it, INVALID_ITERATOR))
        return nullptr;
    const auto* item = it->Current();
    if (item == nullptr)
        SetError(NO_CURRENT_ITEM);
    return item;
}

// next() of the C interface: 1 at an item, 0 past the end, -1 (with the last error set) for a null iterator.
template <class It> int NextItem(It* it)
{
    return Present(it, INVALID_ITERATOR) ? it->Next() : -1;
}
} // namespace VelorNativeSdk::Api

struct velor_fs_iter : VelorIterator<VelorNativeSdk::VolmarkInfo>
{
};
