#include "ConfigManager/Actor/ConfigAccess.h"

#include "Actors/ResumableActor.h"
#include "ConfigManager/ConfigManagerBase.h"

namespace Config
{

SettingList RegisterTarget(const std::string& targetName, const std::shared_ptr<ActorRefBase>& configManager)
{
    ResumableActor* actor = CurrentActor();
    return actor->Await(actor->GetCurrentPriority(), configManager, &ConfigManagerBase::RegisterActor, targetName);
}

SettingList GetSettings(const std::string& targetName, const std::shared_ptr<ActorRefBase>& configManager)
{
    ResumableActor* actor = CurrentActor();
    return actor->Await(actor->GetCurrentPriority(), configManager, &ConfigManagerBase::GetTargetConfig, targetName);
}

} // namespace Config
