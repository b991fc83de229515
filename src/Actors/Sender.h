#pragma once
// The part of a message that names its sending actor.

#include <memory>

class ActorRefBase;

class SenderBase
{
public:
    virtual ~SenderBase() = default;
    virtual std::shared_ptr<ActorRefBase> GetSender() const = 0;
};

class Sender : public SenderBase
{
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<ActorRefBase> sender) : m_sender(std::move(sender)) {}

    std::shared_ptr<ActorRefBase> GetSender() const override { return m_sender; }
    void SetSender(std::shared_ptr<ActorRefBase> sender) { m_sender = std::move(sender); }

private:
    std::shared_ptr<ActorRefBase> m_sender;
};
