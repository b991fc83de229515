#include "Actors/ActorFactory.h"

#include "Actors/ActorHost.h"
#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/CallableActorHost.h"
#include "Actors/LocalActorRef.h"
#include "Actors/ResumableActorHost.h"
#include "Common/Exception/Exception.h"

std::shared_ptr<ActorHostBase> ActorHostFactory::CreateActorHost(const ActorBuilder& builder, Dispatcher* dispatcher,
                                                                 const std::string& name,
                                                                 std::weak_ptr<ActorRefBase> parent)
{
    std::unique_ptr<Actor> actor(builder());
    if (!actor)
        VELOR_THROW(InvalidArgumentException("Invalid argument"), "the builder of actor " + name + " returned none");
    if (dynamic_cast<CallableActorBase*>(actor.get()))
        return std::make_shared<CallableActorHost>(std::move(actor), dispatcher, name, std::move(parent));
    if (dynamic_cast<ResumableActor*>(actor.get()))
        return std::make_shared<ResumableActorHost>(std::move(actor), dispatcher, name, std::move(parent));
    return std::make_shared<ActorHost>(std::move(actor), dispatcher, name, std::move(parent));
}

std::shared_ptr<ActorRefBase> ActorFactory::CreateActorOf(const ActorBuilder& builder, const std::string& name,
                                                          std::weak_ptr<ActorRefBase> parent)
{
    return CreateActorOf(builder, m_system->GetDefaultDispatcher(), name, std::move(parent));
}

std::shared_ptr<ActorRefBase> ActorFactory::CreateActorOf(const ActorBuilder& builder, Dispatcher* dispatcher,
                                                          const std::string& name, std::weak_ptr<ActorRefBase> parent)
{
    std::shared_ptr<ActorRefBase> actor = BuildActor(builder, dispatcher, name, std::move(parent));
    StartActor(actor);
    return actor;
}

std::shared_ptr<LocalActorRef> ActorFactory::BuildActor(const ActorBuilder& builder, Dispatcher* dispatcher,
                                                        const std::string& name, std::weak_ptr<ActorRefBase> parent)
{
    const Logger& logger = m_system->GetSystemLogger();
    LOG_DEBUG(logger, "Creating actor ", name, " ...");
    std::shared_ptr<ActorHostBase> host;
    try
    {
        host = m_hostFactory.CreateActorHost(builder, dispatcher, name, std::move(parent));
    }
    catch (...)
    {
        LOG_WARNING(logger, "Create actor ", name,
                    " failed: ", GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Detailed));
        throw;
    }
    auto reference = std::make_shared<LocalActorRef>(host);
    auto* actorHost = static_cast<ActorHost*>(host.get());
    actorHost->SetFactory(this);
    actorHost->SetSelf(reference);
    LOG_DEBUG(logger, "Actor ", name, " created.");
    return reference;
}

void ActorFactory::StartActor(const std::shared_ptr<ActorRefBase>& actor)
{
    actor->Tell(std::make_unique<StartMessage>(), nullptr);
}
