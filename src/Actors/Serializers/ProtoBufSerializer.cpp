#include "Actors/Serializers/ProtoBufSerializer.h"

#include <climits>

#include <google/protobuf/message_lite.h>

#include "Actors/Serializers/MessageTypeRegistry.h"
#include "Actors/Serializers/ProtoBufMessage.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/Serializable.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Utils/Singleton.h"

ProtoBufSerializer::ProtoBufSerializer() : Logger("ProtoBufSerializer")
{
    RequestMessage::EnsureRegistered();
}

namespace
{
google::protobuf::MessageLite* AsProto(Message* message)
{
    if (auto* holder = dynamic_cast<ProtoBufMessage*>(message))
        return &holder->GetProtoMessage();
    return dynamic_cast<google::protobuf::MessageLite*>(message);
}
} // namespace

std::unique_ptr<MutableBuffer> ProtoBufSerializer::Serialize(Serializable* message)
{
    google::protobuf::MessageLite* proto = message ? AsProto(message) : nullptr;
    if (!proto)
    {
        LOG_ERROR(*this, "Not a proto buf message.");
        return nullptr;
    }
    // The protobuf runtime treats serialising a message without its required fields as a programming
    // error (a CHECK that logs and throws); such a message is refused here, before it reaches the runtime,
    // so that no peer ever receives bytes it cannot parse.
    if (!proto->IsInitialized())
    {
        LOG_ERROR(*this, "A ", proto->GetTypeName(), " lacks required fields and is not sent.");
        return nullptr;
    }
    const size_t size = proto->ByteSizeLong();
    if (size > static_cast<size_t>(INT_MAX))
    {
        LOG_ERROR(*this, "A ", proto->GetTypeName(), " of ", size, " bytes is too large to be sent.");
        return nullptr;
    }
    auto buffer = std::make_unique<MutableBuffer>(size);
    if (size > 0 && !proto->SerializeToArray(buffer->MutableData(), static_cast<int>(size)))
    {
        LOG_ERROR(*this, "A ", proto->GetTypeName(), " could not be serialised.");
        return nullptr;
    }
    return buffer;
}

std::unique_ptr<Message> ProtoBufSerializer::Deserialize(int16_t typeId, const char* data, size_t size)
{
    std::unique_ptr<Message> message = Singleton<MessageTypeRegistry>::Instance().BuildFromTypeId(typeId);
    if (!message)
    {
        LOG_ERROR(*this, "No message with type id: ", typeId, " found");
        return nullptr;
    }
    google::protobuf::MessageLite* proto = AsProto(message.get());
    if (!proto)
        return nullptr;
    // A body that does not parse whole, or lacks a required field anywhere (extensions included), gives no
    // message: a half-filled envelope would reach a handler that trusts its required fields, and could not
    // be sent on again.
    if (size > static_cast<size_t>(INT_MAX) || !proto->ParsePartialFromArray(data, static_cast<int>(size)) ||
        !proto->IsInitialized())
    {
        LOG_DEBUG(*this, "Received a message, that cannot be parsed.");
        return nullptr;
    }
    // A request is queued at the priority the sender wrote into it; one that does not fit a signed byte
    // keeps the normal priority.
    if (auto* request = dynamic_cast<RequestMessage*>(message.get()))
    {
        try
        {
            request->ParsePriority();
        }
        catch (const std::exception&)
        {
            LOG_DEBUG(*this, "Received a request whose priority ", request->Proto().priority(),
                      " does not fit a signed byte; it keeps the normal priority.");
        }
    }
    return message;
}
