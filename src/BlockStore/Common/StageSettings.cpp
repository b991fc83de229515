#include "BlockStore/Common/StageSettings.h"

#include <algorithm>

#include "Actors/ResumableActor.h"
#include "Common/Logger/Logger.h"
#include "ConfigManager/Actor/ConfigAccess.h"

namespace BlockStore
{

Config::SettingList LoadStageSettings(const std::string& targetName, const Config::SettingDefinitionList& defaults)
{
    ResumableActor* actor = CurrentActor();
    Config::SettingList answer;
    const std::shared_ptr<ActorRefBase> configManager = actor->GetActorFor("ClientConfigManager");
    if (configManager)
        answer = Config::RegisterTarget(targetName, configManager);
    // Every setting of the table gets a value: one the manager left out (an empty answer included) takes
    // its default, so that no stage runs with a threshold or a concurrency it was never given (a stage
    // without task slots would wait for ever on its first block).
    Config::SettingList settings = answer;
    std::string missing;
    for (const auto& definition : defaults)
    {
        const std::string& name = definition.GetSettingName();
        const bool given =
            std::any_of(answer.begin(), answer.end(),
                        [&](const Config::Setting& setting) { return setting.GetSettingName() == name; });
        if (given)
            continue;
        settings.push_back(definition.GetDefaultValue());
        missing += (missing.empty() ? "" : ", ") + name;
    }
    if (configManager && !missing.empty())
        LOG_WARNING(actor->GetLogger(), "The configuration manager gave no value for ", missing, " of ", targetName,
                    "; the defaults apply.");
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
