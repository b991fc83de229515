#pragma once
// The process-wide map from message type id to a builder of an empty message of that class, reached
// through Singleton<MessageTypeRegistry>. Filled during static initialisation (SerializableMessage) and
// only read afterwards; concurrent reads need no lock.
//
//   RegisterType<RequestMessage>(10)   a second registration of an id replaces the builder
//   BuildFromTypeId(10)                a new RequestMessage; null (and an error line "TypeID <id> is
//                                      not registered.") for an unknown id

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "Actors/Message.h"

class MessageTypeRegistry
{
public:
    using Builder = std::function<std::unique_ptr<Message>()>;

    template <class T> void RegisterType(int16_t typeId)
    {
        m_builders[typeId] = [] { return std::unique_ptr<Message>(new T()); };
    }
    void RegisterBuilder(int16_t typeId, Builder builder) { m_builders[typeId] = std::move(builder); }

    std::unique_ptr<Message> BuildFromTypeId(int16_t typeId) const;
    bool IsRegistered(int16_t typeId) const { return m_builders.count(typeId) != 0; }

private:
    std::map<int16_t, Builder> m_builders;
};
