#include "BlockStore/Common/StageSettings.h"

#include "Actors/ResumableActor.h"
#include "ConfigManager/Actor/ConfigAccess.h"

namespace BlockStore
{

Config::SettingList LoadStageSettings(const std::string& targetName, const Config::SettingDefinitionList& defaults)
{
    ResumableActor* actor = CurrentActor();
    if (std::shared_ptr<ActorRefBase> configManager = actor->GetActorFor("ClientConfigManager"))
        return Config::RegisterTarget(targetName, configManager);
    Config::SettingList settings;
    for (const auto& definition : defaults)
        settings.push_back(definition.GetDefaultValue());
    return settings;
}

} // namespace BlockStore
