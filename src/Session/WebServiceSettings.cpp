#include "Session/WebServiceSettings.h"

namespace Config
{
const SettingDefinitionList& GetWebServiceSettings()
{
    static const SettingDefinitionList definitions{SettingDefinition(
        SettingKey{"WebService", "Url"},
        SettingTemplate(TupleElement(std::string()), SettingTemplate::Immediate, SettingTemplate::No, 2,
                        SettingTemplate::Bootstrap, SettingTemplate::GlobalOnly, "The URL of the WebService", "An URL",
                        [](const TupleElement& value) { return value.GetType() == TupleElementType::String; }))};
    return definitions;
}
} // namespace Config
