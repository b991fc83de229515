#pragma once
// A message that crosses processes: it has a fixed 16-bit type id, sent beside its bytes, from which
// the receiving side rebuilds an empty message of the right class (MessageTypeRegistry).

#include <cstdint>

#include "Actors/Message.h"

class Serializable : public Message
{
public:
    virtual int16_t GetTypeId() const = 0;
};
