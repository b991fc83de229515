#pragma once
// Materialised tuple iterators: the entries of a source iterator copied (Stored = Tuple) or viewed
// (Stored = ConstTuple) into a vector under a QueryLimit.
//
// Fill(source): adds pairs while fewer than maxKeys are held and the running byte count of this fill
// (keys plus values) stays within maxSize (a pair that reaches maxSize exactly is taken); then the
// truncated flag is the source's validity (entries left) or the source's own flag, and the position goes
// to the first pair. IteratorTupleWrapper fills twice from the same source (the second pass only adds
// when the first stopped on the byte budget) and keeps the source's offline flag.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/QueryLimit.h"
#include "KeyStore/Common/TupleIterator.h"

template <class Stored, class Interface = IteratorBase<ConstTuple, ConstTuple>>
class IteratorWrapper : public virtual Interface
{
public:
    explicit IteratorWrapper(QueryLimit limit) : m_limit(limit) {}

    template <class Source> IteratorWrapper(QueryLimit limit, Source* source) : m_limit(limit) { Fill(source); }

    template <class Source> void Fill(Source* source)
    {
        if (source)
        {
            if (source->IsValid())
            {
                uint64_t bytes = 0;
                while (m_pairs.size() < m_limit.maxKeys)
                {
                    const ConstTuple key = source->GetKey();
                    const ConstTuple value = source->GetValue();
                    bytes += key.Size() + value.Size();
                    if (bytes > m_limit.maxSize)
                        break;
                    m_pairs.emplace_back(Stored(key), Stored(value));
                    source->MoveNext();
                    if (!source->IsValid())
                        break;
                }
            }
            m_truncated = source->IsValid() ? true : source->IsTruncated();
        }
        m_position = 0;
    }

    // A pair with an empty key ends the input.
    void Fill(const std::function<std::pair<Tuple, Tuple>()>& next)
    {
        static_assert(std::is_same_v<Stored, Tuple>, "generated pairs must be kept as owned tuples");
        uint64_t bytes = 0;
        m_truncated = false;
        for (;;)
        {
            std::pair<Tuple, Tuple> pair = next();
            if (pair.first.IsEmpty())
                break;
            bytes += pair.first.Size() + pair.second.Size();
            if (m_pairs.size() >= m_limit.maxKeys || bytes > m_limit.maxSize)
            {
                m_truncated = true;
                break;
            }
            m_pairs.emplace_back(std::move(pair.first), std::move(pair.second));
        }
        m_position = 0;
    }

    void MoveFirst() override { m_position = 0; }
    void MoveNext() override
    {
        if (IsValid())
            ++m_position;
    }
    bool IsValid() const override { return m_position < m_pairs.size(); }
    bool IsTruncated() const override { return m_truncated; }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return ConstTuple(m_pairs[m_position].first); }
    ConstTuple GetValue() const override { return ConstTuple(m_pairs[m_position].second); }

    size_t Size() const { return m_pairs.size(); }

protected:
    QueryLimit m_limit;
    std::vector<std::pair<Stored, Stored>> m_pairs;
    size_t m_position = 0;
    bool m_truncated = false;
};

template <class Stored, class Interface = IteratorBase<ConstTuple, ConstTuple>>
class IteratorTupleWrapper : public IteratorWrapper<Stored, Interface>
{
public:
    template <class Source>
    IteratorTupleWrapper(QueryLimit limit, Source* source) : IteratorWrapper<Stored, Interface>(limit)
    {
        this->Fill(source);
        m_offline = source && source->IsOffline();
        this->Fill(source);
    }

    bool IsOffline() const override { return m_offline; }

private:
    bool m_offline = false;
};
