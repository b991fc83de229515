#pragma once
// Stage iterators that skip the entries a filter rejects. The filtered iterator owns the lower iterator
// and moves to its first kept entry (last, for the reverse form) on construction; each move makes the
// lower move and then steps on in the same direction while the lower iterator is valid and the filter
// rejects its entry. Everything else, GetBaseIterator included, goes to the lower iterator.

#include <functional>
#include <memory>

#include "Common/Profile/ProfileScope.h"
#include "MetaStore/Common/StageIterator.h"
#include "MetaStore/Common/WrappedIteratorBase.h"

class FilteredIterator : public StageIterator, public virtual WrappedIteratorBase<StageIterator>
{
public:
    using Filter = std::function<bool(const StageIterator& entry)>;

    FilteredIterator(std::unique_ptr<StageIterator> lower, Filter filter)
        : m_lower(std::move(lower)), m_filter(std::move(filter))
    {
        MoveFirst();
    }

    bool IsValid() const override { return m_lower->IsValid(); }
    bool IsTruncated() const override { return m_lower->IsTruncated(); }
    bool IsOffline() const override { return m_lower->IsOffline(); }
    ConstBoxedKey GetKey() const override { return m_lower->GetKey(); }
    ConstBoxedValue GetValue() const override { return m_lower->GetValue(); }
    void MoveFirst() override
    {
        VELOR_PROFILE_FUNCTION();
        m_lower->MoveFirst();
        SkipRejected();
    }
    void MoveNext() override
    {
        VELOR_PROFILE_FUNCTION();
        m_lower->MoveNext();
        SkipRejected();
    }
    void SetIsOffline(bool offline) override { m_lower->SetIsOffline(offline); }
    uint32_t GetSnapshotId() const override { return m_lower->GetSnapshotId(); }
    StageIterator* GetBaseIterator() const override { return m_lower.get(); }

private:
    void SkipRejected()
    {
        while (m_lower->IsValid() && !m_filter(*m_lower))
            m_lower->MoveNext();
    }

    std::unique_ptr<StageIterator> m_lower;
    Filter m_filter;
};

class FilteredReverseIterator : public StageReverseIterator
{
public:
    using Filter = std::function<bool(const StageReverseIterator& entry)>;

    FilteredReverseIterator(std::unique_ptr<StageReverseIterator> lower, Filter filter)
        : m_lower(std::move(lower)), m_filter(std::move(filter))
    {
        MoveLast();
    }

    bool IsValid() const override { return m_lower->IsValid(); }
    bool IsTruncated() const override { return m_lower->IsTruncated(); }
    bool IsOffline() const override { return m_lower->IsOffline(); }
    ConstBoxedKey GetKey() const override { return m_lower->GetKey(); }
    ConstBoxedValue GetValue() const override { return m_lower->GetValue(); }
    void MoveLast() override
    {
        VELOR_PROFILE_FUNCTION();
        m_lower->MoveLast();
        SkipRejected();
    }
    void MovePrev() override
    {
        VELOR_PROFILE_FUNCTION();
        m_lower->MovePrev();
        SkipRejected();
    }
    void SetIsOffline(bool offline) override { m_lower->SetIsOffline(offline); }
    uint32_t GetSnapshotId() const override { return m_lower->GetSnapshotId(); }

private:
    void SkipRejected()
    {
        while (m_lower->IsValid() && !m_filter(*m_lower))
            m_lower->MovePrev();
    }

    std::unique_ptr<StageReverseIterator> m_lower;
    Filter m_filter;
};
