#include "Settings/Setting.h"

#include <set>

#include "Common/Exception/CommonExceptions.h"
#include "Settings/Detail/TupleAccess.h"
#include "Settings/SettingDefinition.h"

namespace Config
{

namespace T = Detail::TupleAccess;

std::string ToString(OptionalBoolean value)
{
    switch (value)
    {
    case OptionalBoolean::Unset:
        return "Unset";
    case OptionalBoolean::True:
        return "True";
    case OptionalBoolean::False:
        return "False";
    }
    return {};
}

void SplitFullName(const std::string& fullName, std::string* target, std::string* name)
{
    const size_t dot = fullName.rfind('.');
    if (dot == std::string::npos)
    {
        *target = fullName;
        *name = fullName;
        return;
    }
    *target = fullName.substr(0, dot);
    *name = fullName.substr(dot + 1);
}

namespace
{

Tuple MakeStringValue(const std::string& value)
{
    if (value.size() > Setting::MAX_STRING_LENGTH)
        VELOR_THROW(InvalidArgumentException("Setting value is too long"), value.size(), Setting::MAX_STRING_LENGTH);
    return T::MakeOne(value);
}

Tuple MakeMultiStringValue(const MultiString& value)
{
    Tuple list;
    for (const auto& entry : value)
    {
        if (entry.size() > Setting::MAX_STRING_LENGTH)
            VELOR_THROW(InvalidArgumentException("Setting value is too long"), entry.size(),
                        Setting::MAX_STRING_LENGTH);
        T::Append(&list, entry);
    }
    // The fixed form refuses a sub-tuple of 65536 bytes or more.
    return T::MakeOneSubTuple(list);
}

} // namespace

Setting::Setting(const std::string& fullName, uint32_t value) : m_value(T::MakeOne(value))
{
    SplitFullName(fullName, &m_target, &m_name);
}

Setting::Setting(const std::string& fullName, uint64_t value) : m_value(T::MakeOne(value))
{
    SplitFullName(fullName, &m_target, &m_name);
}

Setting::Setting(const std::string& fullName, const std::string& value) : m_value(MakeStringValue(value))
{
    SplitFullName(fullName, &m_target, &m_name);
}

Setting::Setting(const std::string& fullName, const Config::MultiString& value) : m_value(MakeMultiStringValue(value))
{
    SplitFullName(fullName, &m_target, &m_name);
}

Setting::Setting(std::string target, std::string name, Tuple value)
    : m_target(std::move(target)), m_name(std::move(name)), m_value(std::move(value))
{
}

std::string Setting::ConstructFullName(const std::string& target, const std::string& name)
{
    return target + "." + name;
}

uint8_t Setting::GetType() const
{
    if (T::Count(m_value) == 0)
        return 0;
    return T::Tag(T::At(m_value, 0));
}

TupleElement Setting::Serialize() const
{
    return T::At(m_value, 0);
}

Setting Setting::Deserialize(const std::string& target, const std::string& name, const TupleElement& element)
{
    switch (T::Tag(element))
    {
    case String:
    {
        const std::string text = T::Text(element);
        if (text.size() > MAX_STRING_LENGTH)
            VELOR_THROW(InvalidArgumentException("Setting value is too long"), text.size());
        return Setting(target, name, T::MakeOne(text));
    }
    case Uint32:
        return Setting(target, name, T::MakeOne(static_cast<uint32_t>(T::Scalar(element))));
    case Uint64:
        return Setting(target, name, T::MakeOne(static_cast<uint64_t>(T::Scalar(element))));
    case MultiString:
        return Setting(target, name, MakeMultiStringValue(ParseMultiString(T::Sub(element))));
    default:
        VELOR_THROW(AssertionFailedException(), "Unsupported setting type", static_cast<int>(T::Tag(element)));
    }
}

ExtendedSetting ExtendedSetting::Deserialize(const std::string& target, const std::string& name,
                                             const TupleElement& element, Scope scope)
{
    return ExtendedSetting(Setting::Deserialize(target, name, element), scope);
}

std::string ExtendedSetting::ToString(Scope scope)
{
    switch (scope)
    {
    case Default:
        return "Default";
    case Global:
        return "Global";
    case Local:
        return "Local";
    }
    return "Unknown";
}

Config::MultiString Setting::AsMultiString() const
{
    if (GetType() != MultiString)
        VELOR_THROW(InvalidArgumentException("Setting type mismatch"), GetFullName(), ToString(GetType()));
    return ParseMultiString(T::Sub(Serialize()));
}

std::string Setting::ToString() const
{
    return ToString(m_value);
}

std::string Setting::ToString(const ConstTuple& value)
{
    const TupleElement element = T::At(value, 0);
    switch (T::Tag(element))
    {
    case String:
        return T::Text(element);
    case Uint32:
    case Uint64:
        return std::to_string(T::Scalar(element));
    case MultiString:
        return T::Pretty(T::Sub(element));
    default:
        VELOR_THROW(AssertionFailedException(), "Unsupported setting type", static_cast<int>(T::Tag(element)));
    }
}

std::string Setting::ToString(uint8_t type)
{
    switch (type)
    {
    case String:
        return "String";
    case Uint32:
        return "Uint32";
    case Uint64:
        return "Uint64";
    case MultiString:
        return "MultiString";
    default:
        return "<unknown>";
    }
}

bool Setting::operator==(const Setting& other) const
{
    if (GetFullName() != other.GetFullName() || GetType() != other.GetType())
        return false;
    if (GetType() == 0)
        return true;
    return ToString() == other.ToString();
}

bool Setting::Validate(const SettingDefinition& definition) const
{
    if (m_target != definition.GetTargetName() || m_name != definition.GetSettingName())
        return false;
    if (GetType() == 0 || GetType() != definition.GetType())
        return false;
    const auto& validator = definition.GetTemplate().GetValidator();
    return !validator || validator(Serialize());
}

Config::MultiString ParseMultiString(const ConstTuple& tuple)
{
    Config::MultiString result;
    const size_t count = T::Count(tuple);
    result.reserve(count);
    for (size_t i = 0; i < count; ++i)
        result.push_back(T::Text(T::At(tuple, i)));
    return result;
}

namespace
{

void CheckType(const Setting& setting, uint8_t type)
{
    if (setting.GetType() != type)
        VELOR_THROW(InvalidArgumentException("Setting type mismatch"), setting.GetFullName(),
                    Setting::ToString(setting.GetType()), Setting::ToString(type));
}

const Setting& Require(const std::string& name, const SettingList& list)
{
    const Setting* setting = FindSetting(name, list);
    if (setting == nullptr)
        VELOR_THROW(InvalidKeyException("Invalid key " + name));
    return *setting;
}

} // namespace

const Setting* FindSetting(const std::string& name, const SettingList& list)
{
    if (name.find('.') != std::string::npos)
    {
        std::string target;
        std::string settingName;
        SplitFullName(name, &target, &settingName);
        for (const auto& setting : list)
            if (setting.GetTargetName() == target && setting.GetSettingName() == settingName)
                return &setting;
        return nullptr;
    }
    const Setting* found = nullptr;
    for (const auto& setting : list)
    {
        if (setting.GetSettingName() != name)
            continue;
        if (found == nullptr)
            found = &setting;
        else if (found->GetTargetName() != setting.GetTargetName())
            VELOR_THROW(InvalidArgumentException("Ambiguous setting name; give the full name"), name,
                        found->GetFullName(), setting.GetFullName());
    }
    return found;
}

bool GetBool(const Setting& setting)
{
    return GetUint32(setting) != 0;
}

OptionalBoolean GetOptionalBool(const Setting& setting)
{
    return static_cast<OptionalBoolean>(GetUint32(setting) & 0xFF);
}

uint32_t GetUint32(const Setting& setting)
{
    CheckType(setting, Setting::Uint32);
    return static_cast<uint32_t>(T::Scalar(setting.Serialize()));
}

uint64_t GetUint64(const Setting& setting)
{
    CheckType(setting, Setting::Uint64);
    return T::Scalar(setting.Serialize());
}

std::string GetString(const Setting& setting)
{
    CheckType(setting, Setting::String);
    return T::Text(setting.Serialize());
}

bool GetBool(const std::string& name, const SettingList& list)
{
    return GetBool(Require(name, list));
}

OptionalBoolean GetOptionalBool(const std::string& name, const SettingList& list)
{
    return GetOptionalBool(Require(name, list));
}

uint32_t GetUint32(const std::string& name, const SettingList& list)
{
    return GetUint32(Require(name, list));
}

std::optional<uint32_t> TryGetUint32(const std::string& name, const SettingList& list)
{
    const Setting* setting = FindSetting(name, list);
    if (setting == nullptr)
        return std::nullopt;
    return GetUint32(*setting);
}

uint64_t GetUint64(const std::string& name, const SettingList& list)
{
    return GetUint64(Require(name, list));
}

std::string GetString(const std::string& name, const SettingList& list)
{
    return GetString(Require(name, list));
}

std::optional<std::string> TryGetString(const std::string& name, const SettingList& list)
{
    const Setting* setting = FindSetting(name, list);
    if (setting == nullptr)
        return std::nullopt;
    return GetString(*setting);
}

Config::MultiString GetMultiString(const std::string& name, const SettingList& list)
{
    return Require(name, list).AsMultiString();
}

} // namespace Config
