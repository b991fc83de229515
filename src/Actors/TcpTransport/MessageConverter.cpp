#include "Actors/TcpTransport/MessageConverter.h"

#include "Actors/Serializers/MessageSerializer.h"
#include "Actors/Serializers/Serializable.h"
#include "Actors/TcpTransport/TcpMessage.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Logger/Logger.h"

namespace
{
const Logger& ConverterLogger()
{
    static const Logger logger("Tcp.MessageConverter");
    return logger;
}
} // namespace

std::unique_ptr<TcpMessage> MessageConverter::ConvertToTcpMessage(Message* message, const std::string& senderName,
                                                                  const std::string& actorName) const
{
    auto* serializable = dynamic_cast<Serializable*>(message);
    if (!serializable || !m_serializer)
        return nullptr;
    std::unique_ptr<MutableBuffer> body = m_serializer->Serialize(serializable);
    if (!body)
        return nullptr;
    if (body->Size() == 0)
    {
        LOG_ERROR(ConverterLogger(), "Refusing to send an empty message to ", actorName);
        return nullptr;
    }
    if (body->Size() > TcpMessage::MAX_BODY_LENGTH)
    {
        LOG_ERROR(ConverterLogger(), "Refusing to send a message of ", body->Size(), " bytes to ", actorName,
                  ": the limit is ", TcpMessage::MAX_BODY_LENGTH, " bytes");
        return nullptr;
    }
    auto frame = std::make_unique<TcpActorMessage>();
    frame->typeId = serializable->GetTypeId();
    frame->priority = static_cast<int8_t>(message->GetPriority());
    frame->senderName = senderName;
    frame->actorName = actorName;
    frame->bodyLength = body->Size();
    frame->uncompressedLength = 0;
    frame->bodyBuffer = std::move(body);
    return frame;
}
