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

Config::SettingDefinition DefineStageSetting(const char* target, const char* name, uint32_t defaultValue,
                                             Config::SettingTemplate::Visibility visibility,
                                             Config::SettingTemplate::Locality locality, const char* help,
                                             const char* values, Config::SettingTemplate::Validator validator,
                                             Config::SettingTemplate::Parser parser)
{
    using Config::SettingTemplate;
    return Config::SettingDefinition(Config::SettingKey{target, name},
                                     SettingTemplate(TupleElement(defaultValue), SettingTemplate::Immediate,
                                                     SettingTemplate::Yes, visibility, SettingTemplate::Client,
                                                     locality, help, values, std::move(validator), std::move(parser)));
}

} // namespace BlockStore
