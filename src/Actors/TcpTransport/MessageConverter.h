#pragma once
// Turns actor messages into frames and back with one message serializer (the protobuf-lite serializer in
// the daemon). A frame carries the message's type id, its priority, the sender's and the destination
// actor's names and the serialised body (uncompressed; the host compresses it).
//
// A message that is not serialisable, or whose serialised body is empty or longer than the frame limit,
// gives no frame: the peer would refuse such a frame and drop the connection. Stateless besides the
// serializer; any thread.

#include <memory>
#include <string>

class Message;
class MessageSerializer;
class TcpMessage;

class MessageConverter
{
public:
    explicit MessageConverter(std::shared_ptr<MessageSerializer> serializer) : m_serializer(std::move(serializer)) {}

    std::unique_ptr<TcpMessage> ConvertToTcpMessage(Message* message, const std::string& senderName,
                                                    const std::string& actorName) const;
    const std::shared_ptr<MessageSerializer>& GetSerializer() const { return m_serializer; }

private:
    std::shared_ptr<MessageSerializer> m_serializer;
};
