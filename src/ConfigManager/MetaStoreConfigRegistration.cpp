#include "ConfigManager/MetaStoreConfigRegistration.h"

#include "Actors/ResumableActor.h"
#include "ConfigManager/ConfigManagerBase.h"

ConfigObserverRegistration MakeMetaStoreConfigRegistration()
{
    return [](const ResumableActor& caller, const std::shared_ptr<ActorRefBase>& manager,
              const std::string& observerName, const std::string& target)
    {
        return caller.Await(caller.GetCurrentPriority(), manager, &ConfigManagerBase::RegisterObserver, observerName,
                            target);
    };
}
