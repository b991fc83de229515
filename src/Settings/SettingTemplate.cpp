#include "Settings/SettingTemplate.h"

#include <locale>
#include <map>

#include <boost/lexical_cast.hpp>

#include "Common/Utils/DataSizeFormatter.h"
#include "Common/Utils/DataSizeParser.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace
{

const std::map<std::string, std::string> BOOLEAN_VALUE_MAPPING = {
    {"true", "1"},
    {"yes", "1"},
    {"false", "0"},
    {"no", "0"},
};

const std::map<std::string, std::string> BOOLEAN_TO_OPTIONAL_BOOLEAN_VALUE_MAPPING = {
    {"1", "1"},
    {"0", "2"},
};

std::string ToLowerLocale(const std::string& value)
{
    const std::locale locale;
    std::string result = value;
    for (char& c : result)
        c = std::tolower(c, locale);
    return result;
}

} // namespace

SettingTemplate::SettingTemplate(const TupleElement& defaultValue, Effect effect, Configurable configurable,
                                 Visibility visibility, Encryption encryption, Locality locality,
                                 std::string description, std::string typeDescription, Validator validator,
                                 Parser parser, Formatter formatter)
    : m_effect(effect), m_configurable(configurable), m_visibility(visibility), m_description(std::move(description)),
      m_typeDescription(std::move(typeDescription)), m_validator(std::move(validator)), m_parser(std::move(parser)),
      m_formatter(std::move(formatter)), m_encryption(encryption), m_locality(locality),
      m_default(Detail::TupleAccess::MakeOne(defaultValue))
{
}

SettingTemplate::SettingTemplate(const TupleElement& defaultValue, Effect effect, Configurable configurable,
                                 Visibility visibility, std::string description, std::string typeDescription,
                                 Validator validator, Parser parser, Formatter formatter, Encryption encryption,
                                 Locality locality)
    : SettingTemplate(defaultValue, effect, configurable, visibility, encryption, locality, std::move(description),
                      std::move(typeDescription), std::move(validator), std::move(parser), std::move(formatter))
{
}

std::string SettingTemplate::ToString(Effect effect)
{
    switch (effect)
    {
    case Immediate:
        return "Immediate";
    case AfterRestart:
        return "AfterRestart";
    }
    return {};
}

std::string SettingTemplate::ToString(Configurable configurable)
{
    switch (configurable)
    {
    case No:
        return "No";
    case Yes:
        return "Yes";
    case Admin:
        return "Admin";
    default:
        return {};
    }
}

std::string SettingTemplate::DefaultParser(const std::string& text)
{
    return text;
}

std::string BooleanParser(const std::string& value, const std::string& /*context*/)
{
    const std::string lower = ToLowerLocale(value);
    const auto it = BOOLEAN_VALUE_MAPPING.find(lower);
    return it == BOOLEAN_VALUE_MAPPING.end() ? lower : it->second;
}

std::string OptionalBooleanParser(const std::string& value, const std::string& context)
{
    const std::string parsed = BooleanParser(value, context);
    const auto it = BOOLEAN_TO_OPTIONAL_BOOLEAN_VALUE_MAPPING.find(parsed);
    return it == BOOLEAN_TO_OPTIONAL_BOOLEAN_VALUE_MAPPING.end() ? parsed : it->second;
}

std::string DataSizeSettingBinaryParser(const std::string& value, const std::string& /*context*/)
{
    return std::to_string(DataSizeParser::ParseInternal(value, DataSizeParser::Binary));
}

std::string DataSizeSettingDecimalParser(const std::string& value, const std::string& /*context*/)
{
    return std::to_string(DataSizeParser::ParseInternal(value, DataSizeParser::Decimal));
}

std::string DataSizeSettingBinaryFormatter(const std::string& value)
{
    return DataSizeFormatter::Format(boost::lexical_cast<uint64_t>(value), DataSizeFormatter::Binary);
}

} // namespace Config
