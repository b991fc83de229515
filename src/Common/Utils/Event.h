#pragma once
// Event: a list of subscribers called, in subscription order, when something happens.
//
//   Event<const HubTimeInfo&> onTimeSync;
//   onTimeSync += std::make_shared<ExternalMethodEventHandler<Facade, const HubTimeInfo&>>(this, &Facade::OnTimeSync);
//   onTimeSync(info);                                   // calls every handler with `info`
//
// A subscription equal to one already present (EventHandlerBase::Equals) is ignored; removal takes the
// first equal one. A handler that reaches an actor does so by an asynchronous message (ActorEventHandler,
// in Actors/ActorEventHandler.h), so raising an event never blocks on another actor.
//
// Not thread-safe: an event is owned by one actor and raised on its thread. Handlers may subscribe and
// unsubscribe during a raise; the raise calls the handlers that were subscribed when it began.

#include <deque>
#include <memory>
#include <vector>

template <class... Args> class EventHandlerBase
{
public:
    virtual ~EventHandlerBase() = default;
    virtual void operator()(Args... args) const = 0;
    virtual bool Equals(const EventHandlerBase* other) const = 0;
};

// Calls a member function of a plain object directly, in the raising thread. The object must outlive the
// subscription.
template <class T, class... Args> class ExternalMethodEventHandler : public EventHandlerBase<Args...>
{
public:
    using Method = void (T::*)(Args...);

    ExternalMethodEventHandler(T* object, Method method) : m_object(object), m_method(method) {}

    void operator()(Args... args) const override { (m_object->*m_method)(args...); }

    // Same handler type, same object, same member function.
    bool Equals(const EventHandlerBase<Args...>* other) const override
    {
        const auto* same = dynamic_cast<const ExternalMethodEventHandler*>(other);
        return same != nullptr && same->m_object == m_object && same->m_method == m_method;
    }

private:
    T* m_object;
    Method m_method;
};

template <class T, class... Args>
std::shared_ptr<EventHandlerBase<Args...>> MakeExternalMethodEventHandler(T* object, void (T::*method)(Args...))
{
    return std::make_shared<ExternalMethodEventHandler<T, Args...>>(object, method);
}

template <class... Args> class Event
{
public:
    using Handler = std::shared_ptr<EventHandlerBase<Args...>>;

    // Adds `handler` unless an equal one is already subscribed.
    Event& operator+=(const Handler& handler)
    {
        for (const Handler& present : m_handlers)
        {
            if (handler->Equals(present.get()))
                return *this;
        }
        m_handlers.push_back(handler);
        return *this;
    }

    // Removes the first subscribed handler equal to `handler`; nothing when none is.
    Event& operator-=(const Handler& handler)
    {
        for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it)
        {
            if (handler->Equals(it->get()))
            {
                m_handlers.erase(it);
                break;
            }
        }
        return *this;
    }

    // Raises the event: every handler, in subscription order, with `args`.
    void operator()(Args... args) const
    {
        const std::vector<Handler> handlers(m_handlers.begin(), m_handlers.end());
        for (const Handler& handler : handlers)
            (*handler)(args...);
    }

    size_t Size() const { return m_handlers.size(); }
    bool IsEmpty() const { return m_handlers.empty(); }

private:
    std::deque<Handler> m_handlers;
};
