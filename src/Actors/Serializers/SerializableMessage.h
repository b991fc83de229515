#pragma once
// The base of a message class T that crosses processes with type id `Id`. Deriving from it registers T
// under Id in the MessageTypeRegistry once per process, during static initialisation.

#include <cstdint>

#include "Actors/Serializers/MessageTypeRegistry.h"
#include "Actors/Serializers/Serializable.h"
#include "Common/Utils/Singleton.h"

template <class T, int16_t Id> class SerializableMessage : public Serializable
{
public:
    static constexpr int16_t TYPE_ID = Id;

    SerializableMessage() { (void)&staticConstructor; }
    int16_t GetTypeId() const override { return Id; }

    struct StaticConstructor
    {
        StaticConstructor() { Singleton<MessageTypeRegistry>::Instance().template RegisterType<T>(Id); }
    };
    static inline StaticConstructor staticConstructor;
};
