#include "Actors/Serializers/ProtoBufSerializer.h"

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
    const size_t size = proto->ByteSizeLong();
    auto buffer = std::make_unique<MutableBuffer>(size);
    if (size > 0)
        proto->SerializeToArray(buffer->MutableData(), static_cast<int>(size));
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
    if (!proto->ParsePartialFromArray(data, static_cast<int>(size)) || !proto->IsInitialized())
        LOG_DEBUG(*this, "Received a message, that cannot be parsed.");
    return message;
}
