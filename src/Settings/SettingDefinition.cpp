#include "Settings/SettingDefinition.h"

#include <limits>

#include "Common/Exception/CommonExceptions.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;

const SettingDefinition SettingDefinition::empty;

namespace
{

// An optional "+" or "-", then decimal digits only; false when empty, for another character or on
// overflow. A leading "-" negates the result modulo 2^N (callers refuse "-" before they get here).
template <class U> bool TryLexicalConvert(const std::string& text, U* out)
{
    if (text.empty())
        return false;
    size_t pos = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-')
    {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size())
        return false;
    U value = 0;
    for (; pos < text.size(); ++pos)
    {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return false;
        const U digit = static_cast<U>(c - '0');
        if (value > (std::numeric_limits<U>::max() - digit) / 10)
            return false;
        value = static_cast<U>(value * 10 + digit);
    }
    *out = negative ? static_cast<U>(U(0) - value) : value;
    return true;
}

} // namespace

namespace Detail
{

bool ReadUint32(const TupleElement& element, uint32_t* value)
{
    if (T::Tag(element) != Setting::Uint32)
        return false;
    *value = static_cast<uint32_t>(T::Scalar(element));
    return true;
}

bool ReadUint64(const TupleElement& element, uint64_t* value)
{
    if (T::Tag(element) != Setting::Uint64)
        return false;
    *value = T::Scalar(element);
    return true;
}

bool ReadString(const TupleElement& element, std::string* value)
{
    if (T::Tag(element) != Setting::String)
        return false;
    *value = T::Text(element);
    return true;
}

} // namespace Detail

SettingDefinition::SettingDefinition(SettingKey key, SettingTemplate settingTemplate)
    : m_target(std::move(key.target)), m_name(std::move(key.name)), m_template(std::move(settingTemplate))
{
}

SettingDefinition::SettingDefinition(SettingDefinitionInfo info)
    : m_target(std::move(info.target)), m_name(std::move(info.name)), m_template(std::move(info.settingTemplate))
{
}

std::string SettingDefinition::ConstructFullName(const std::string& target, const std::string& name)
{
    return Setting::ConstructFullName(target, name);
}

void SettingDefinition::SplitFullName(const std::string& fullName, std::string* target, std::string* name)
{
    Config::SplitFullName(fullName, target, name);
}

std::string SettingDefinition::ParseTargetName(const std::string& fullName)
{
    std::string target;
    std::string name;
    SplitFullName(fullName, &target, &name);
    return target;
}

uint8_t SettingDefinition::GetType() const
{
    return T::Tag(T::At(m_template.GetDefault(), 0));
}

Setting SettingDefinition::GetDefaultValue() const
{
    return Setting::Deserialize(m_target, m_name, T::At(m_template.GetDefault(), 0));
}

std::string SettingDefinition::Parse(const std::string& value, const std::string& context) const
{
    const auto& parser = m_template.GetParser();
    return parser ? parser(value, context) : SettingTemplate::DefaultParser(value);
}

Setting SettingDefinition::CreateFromText(const std::string& text) const
{
    const std::string fullName = GetFullName();
    const uint8_t type = GetType();
    Setting result;
    switch (type)
    {
    case Setting::String:
        result = Setting(fullName, text);
        break;
    case Setting::Uint32:
    {
        if (!text.empty() && text[0] == '-')
            VELOR_THROW(SettingNegativeValueException(m_target, m_name));
        uint32_t value = 0;
        if (!TryLexicalConvert(text, &value))
            VELOR_THROW(SettingNonNumericValueException(m_target, m_name, text));
        result = Setting(fullName, value);
        break;
    }
    case Setting::Uint64:
    {
        if (!text.empty() && text[0] == '-')
            VELOR_THROW(SettingNegativeValueException(m_target, m_name));
        uint64_t value = 0;
        if (!TryLexicalConvert(text, &value))
            VELOR_THROW(SettingNonNumericValueException(m_target, m_name, text));
        result = Setting(fullName, value);
        break;
    }
    default:
        VELOR_THROW(InvalidArgumentException("Unsupported setting type: " + Setting::ToString(type)), fullName);
    }
    if (!result.Validate(*this))
        VELOR_THROW(SettingValidationFailedException(m_target, m_name));
    return result;
}

Setting SettingDefinition::CreateSetting(const std::string& value) const
{
    return CreateFromText(value);
}
Setting SettingDefinition::CreateSetting(uint32_t value) const
{
    return CreateFromText(std::to_string(value));
}
Setting SettingDefinition::CreateSetting(uint64_t value) const
{
    return CreateFromText(std::to_string(value));
}
Setting SettingDefinition::CreateSetting(int value) const
{
    return CreateFromText(std::to_string(value));
}

Setting SettingDefinition::CreateSetting(const MultiString& value) const
{
    if (GetType() != Setting::MultiString)
        VELOR_THROW(InvalidArgumentException("Invalid argument"),
                    "Unsupported setting type: " + Setting::ToString(GetType()));
    Setting result(GetFullName(), value);
    if (!result.Validate(*this))
        VELOR_THROW(InvalidArgumentException(VALIDATION_GENERIC_MESSAGE));
    return result;
}

Setting SettingDefinition::CreateSetting(const Setting& setting) const
{
    Setting result;
    switch (setting.GetType())
    {
    case Setting::String:
        result = CreateFromText(T::Text(setting.Serialize()));
        break;
    case Setting::Uint32:
    case Setting::Uint64:
        result = CreateFromText(std::to_string(T::Scalar(setting.Serialize())));
        break;
    case Setting::MultiString:
        result = CreateSetting(setting.AsMultiString());
        break;
    default:
        VELOR_THROW(AssertionFailedException(), "Unsupported setting type", static_cast<int>(setting.GetType()));
    }
    if (!result.Validate(*this))
        VELOR_THROW(InvalidArgumentException(VALIDATION_GENERIC_MESSAGE));
    return result;
}

bool BooleanValidator(const TupleElement& element)
{
    uint32_t value = 0;
    return Detail::ReadUint32(element, &value) && value <= 1;
}

bool OptionalBooleanValidator(const TupleElement& element)
{
    uint32_t value = 0;
    return Detail::ReadUint32(element, &value) && value <= 2;
}

SettingTemplate::Validator StringValidator(std::vector<std::string> allowed)
{
    return [allowed = std::move(allowed)](const TupleElement& element)
    {
        std::string value;
        if (!Detail::ReadString(element, &value))
            return false;
        for (const auto& candidate : allowed)
            if (candidate == value)
                return true;
        return false;
    };
}

} // namespace Config
