#pragma once
// The opaque value that travels from a prefetch request to its response: a move-only handle owning one
// polymorphic, cloneable object supplied by a prefetcher, or nothing. The metadata store and its cache
// never look inside it; wrappers pass clones on.

#include <memory>

class PrefetchContextBase
{
public:
    virtual ~PrefetchContextBase() = default;
    virtual std::unique_ptr<PrefetchContextBase> Clone() const = 0;
};

class PrefetchContext
{
public:
    PrefetchContext() = default;
    explicit PrefetchContext(std::unique_ptr<PrefetchContextBase> context) : m_context(std::move(context)) {}
    PrefetchContext(PrefetchContext&&) = default;
    PrefetchContext& operator=(PrefetchContext&&) = default;

    PrefetchContext Clone() const { return PrefetchContext(m_context ? m_context->Clone() : nullptr); }
    PrefetchContextBase* Get() const { return m_context.get(); }

private:
    std::unique_ptr<PrefetchContextBase> m_context;
};
