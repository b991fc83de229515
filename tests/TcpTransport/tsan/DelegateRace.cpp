// The transport's callback slot under ThreadSanitizer: four threads keep invoking two slots while two
// others move callables between the slots in opposite directions, replace and clear them. Each callable
// binds a shared counter and a value of its own that it updates on every call, so a callable destroyed
// while it runs shows as a use after free (or a race report). Exit code 0 when the counts add up and every replaced
// callable was released; ThreadSanitizer's own reports fail the run through its exit code.

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "Actors/TcpTransport/Delegate.h"

namespace
{

struct Payload
{
    std::atomic<long> calls{0};
};

} // namespace

int main()
{
    using Slot = Delegate<void(int)>;
    Slot slots[2];
    auto payload = std::make_shared<Payload>();
    const auto make = [payload]
    {
        // A fresh holder of its own per callable: the payload's use count tells whether replaced ones died.
        auto mine = std::make_shared<std::atomic<long>>(0);
        return Slot{[payload, mine](int v)
                    {
                        payload->calls.fetch_add(v);
                        mine->fetch_add(v + 1); // freed with the callable: a call outliving it reads freed memory
                    }};
    };
    slots[0] = make();
    slots[1] = make();
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    std::atomic<long> invocations{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back(
            [&, t]
            {
                while (!stop.load())
                {
                    slots[t % 2](0);
                    invocations.fetch_add(1);
                }
            });
    std::thread forward(
        [&]
        {
            for (int i = 0; i < 50000; ++i)
            {
                slots[0] = std::move(slots[1]);
                if (i % 3 == 0)
                    slots[1] = make();
                if (i % 13 == 0)
                    slots[0] = Slot{std::function<void(int)>()};
            }
        });
    std::thread backward(
        [&]
        {
            for (int i = 0; i < 50000; ++i)
            {
                slots[1] = std::move(slots[0]);
                if (i % 5 == 0)
                    slots[0] = make();
            }
        });
    forward.join();
    backward.join();
    stop = true;
    for (auto& c : callers)
        c.join();
    slots[0] = Slot();
    slots[1] = Slot();
    // Left: this function's pointer and the copy inside `make`.
    const long owners = payload.use_count();
    std::printf("invocations %ld, payload owners %ld\n", invocations.load(), owners);
    return owners == 2 && invocations.load() > 0 ? 0 : 1;
}
