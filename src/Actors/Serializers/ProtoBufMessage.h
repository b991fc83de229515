#pragma once
// A serialisable message that carries a protobuf-lite message. The generated lite classes are final, so
// an envelope message holds its protobuf message instead of deriving from it; the serializer reaches it
// through this interface.

namespace google::protobuf
{
class MessageLite;
}

class ProtoBufMessage
{
public:
    virtual ~ProtoBufMessage() = default;
    virtual google::protobuf::MessageLite& GetProtoMessage() = 0;
};
