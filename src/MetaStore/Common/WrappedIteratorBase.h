#pragma once
// An iterator that wraps another one and hands it out: the stored procedure context finds the innermost
// stage iterator under the tuple iterators the store hands out by following GetBaseIterator.

template <class Wrapped> class WrappedIteratorBase
{
public:
    virtual ~WrappedIteratorBase() = default;
    virtual Wrapped* GetBaseIterator() const = 0;
};
