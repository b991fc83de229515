#pragma once
// MessagePriorityQueue<T>: the send queue of a remote host, three levels drained by weighted turns so
// that no level starves.
//
//   level   priority       with the four message priorities
//   high    1 or more      5, 10
//   normal  -4 .. 0        0
//   low     -5 or less     -5
//
// PopFront: while `high` has elements it gets `weight` (5) turns, then yields one lower turn; lower turns
// go to `normal` `weight` times, then one to `low`. With all levels busy, 36 pops give 30 high, 5 normal
// and 1 low; with two levels busy the ratio is 5 to 1. A level without elements gives its turn away.
//
// T is a pointer to an element with a signed `priority` member (a TcpMessage*). The queue stores the
// pointers and owns nothing: the host deletes what it drains, and the destructor releases the storage only.
// No lock of its own; the host touches it under its mutex.

#include <cstdint>
#include <deque>

#include "Common/Exception/CommonExceptions.h"

template <class T> class MessagePriorityQueue
{
public:
    void PushBack(T element) { LevelOf(element).push_back(element); }
    void PushFront(T element) { LevelOf(element).push_front(element); }

    // Throws InternalErrorException on an empty queue; callers test IsEmpty first.
    T PopFront()
    {
        if (!high.empty())
        {
            if (highCredit > 0)
            {
                --highCredit;
                return Pop(high);
            }
            if (!normal.empty())
            {
                if (normalCredit > 0)
                {
                    --normalCredit;
                    highCredit = weight;
                    return Pop(normal);
                }
                normalCredit = weight;
            }
            if (!low.empty())
            {
                highCredit = weight;
                return Pop(low);
            }
            highCredit = weight - 1;
            return Pop(high);
        }
        if (!normal.empty())
        {
            if (normalCredit > 0)
            {
                --normalCredit;
                return Pop(normal);
            }
            if (!low.empty())
            {
                normalCredit = weight;
                return Pop(low);
            }
            normalCredit = weight - 1;
            return Pop(normal);
        }
        if (!low.empty())
            return Pop(low);
        VELOR_THROW(InternalErrorException("MessagePriorityQueue<T>::PopFront called on an empty queue"));
    }

    bool IsEmpty() const { return high.empty() && normal.empty() && low.empty(); }
    size_t Size() const { return high.size() + normal.size() + low.size(); }

    int32_t weight = 5;
    int32_t highCredit = 5;
    int32_t normalCredit = 5;
    std::deque<T> low;
    std::deque<T> normal;
    std::deque<T> high;

private:
    std::deque<T>& LevelOf(const T& element)
    {
        const auto priority = static_cast<int>(element->priority);
        if (priority <= -5)
            return low;
        if (priority <= 0)
            return normal;
        return high;
    }
    static T Pop(std::deque<T>& level)
    {
        T element = level.front();
        level.pop_front();
        return element;
    }
};
