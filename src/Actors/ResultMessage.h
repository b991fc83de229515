#pragma once
// The value returned by an interface method, carried back to the caller inside its future.

#include <utility>

#include "Actors/Message.h"

template <class T> class ResultMessage : public Message
{
public:
    explicit ResultMessage(T value) : m_value(std::move(value)) {}

    T& Get() { return m_value; }
    const T& Get() const { return m_value; }
    T Take() { return std::move(m_value); }

private:
    T m_value;
};

template <> class ResultMessage<void> : public Message
{
public:
    ResultMessage() = default;
};
