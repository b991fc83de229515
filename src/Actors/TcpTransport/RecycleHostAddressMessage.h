#pragma once
// Tells a remote actor reference to move to a new address: the reference takes the URI text as its address,
// lets its old host go (deregistered and stopped) and resolves the new one. Handled by the reference
// itself, never sent over the wire.

#include <string>

#include "Actors/Message.h"

class RecycleHostAddressMessage : public Message
{
public:
    static constexpr const char* TEXT = "$$$RecycleHostAddressMessage";

    explicit RecycleHostAddressMessage(std::string uri) : m_uri(std::move(uri)) {}

    std::string ToString() const override { return TEXT; }
    const std::string& GetUri() const { return m_uri; }

private:
    std::string m_uri;
};
