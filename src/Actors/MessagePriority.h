#pragma once
// The priority scale of actor messages, stored in one signed byte.
//
//   Low = -5 (background work)   Normal = 0 (default)   High = 5   Critical = 10 (StartMessage)
//
// Any signed byte value may occur (requests from the hub carry their priority as a number), so every
// reader of a priority accepts values outside the four enumerators.

#include <cstdint>

enum class MessagePriority : int8_t
{
    Low = -5,
    Normal = 0,
    High = 5,
    Critical = 10,
};

// The priority one step above `p`: -5 -> 0, 0 -> 5, 5 and 10 -> 10, any other value -> 5.
// Answers travel one step above their call.
constexpr MessagePriority GetHigherPriority(MessagePriority p)
{
    switch (p)
    {
    case MessagePriority::Low:
        return MessagePriority::Normal;
    case MessagePriority::Normal:
        return MessagePriority::High;
    case MessagePriority::High:
    case MessagePriority::Critical:
        return MessagePriority::Critical;
    }
    return MessagePriority::High;
}
