#include "KeyStore/Common/AsyncFlushKeyStoreWrapper.h"

#include "Actors/ActorSystem.h"
#include "Actors/ResumableActor.h"

void AsyncFlushKeyStoreWrapper::Flush()
{
    LOG_DEBUG(*static_cast<Logger*>(this), "Scheduling flush");
    ResumableActor* actor = CurrentActor();
    std::shared_ptr<PersistentKeyStore> wrapped = m_wrapped;
    auto future = actor->GetActorSystem()->RunAsync([wrapped] { wrapped->Flush(); });
    actor->Await(future);
}
