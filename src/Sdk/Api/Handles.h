#pragma once
// The records behind the opaque handles of velor.h. Only the daemon handle owns its object; the others
// hold weak references, so they never keep a daemon or a link alive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

struct velor_fs_iter : VelorIterator<VelorNativeSdk::VolmarkInfo>
{
};
