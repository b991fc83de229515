#pragma once
// Config::SettingDefinition binds a name (target, setting name) to a template. It is the unit in which every
// area declares its settings. A definition turns user text into a typed, validated Config::Setting,
// refuses values that do not fit, and supplies the default.
//
// Text to setting, the way callers put user text into the system:
//     Setting s = definition.CreateSetting(definition.Parse(text, "Parsing init parameter"));
// For a boolean definition "Yes" parses to "1" and becomes a Uint32 setting holding 1; "-1" raises
// SettingNegativeValueException, "abc" SettingNonNumericValueException, "2" the generic validation error.
//
// Definitions are immutable after construction and shared freely by copy.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Settings/Setting.h"
#include "Settings/SettingExceptions.h"
#include "Settings/SettingTemplate.h"

namespace Config
{

struct SettingKey
{
    std::string target;
    std::string name;
};

class SettingDefinition;

struct SettingDefinitionInfo
{
    std::string target;
    std::string name;
    SettingTemplate settingTemplate;
};

class SettingDefinition
{
public:
    SettingDefinition() = default;
    SettingDefinition(SettingKey key, SettingTemplate settingTemplate);
    explicit SettingDefinition(SettingDefinitionInfo info);

    // A shared definition with empty names and the default template.
    static const SettingDefinition empty;

    static std::string ConstructFullName(const std::string& target, const std::string& name);
    static void SplitFullName(const std::string& fullName, std::string* target, std::string* name);
    static std::string ParseTargetName(const std::string& fullName);

    const std::string& GetTargetName() const { return m_target; }
    const std::string& GetSettingName() const { return m_name; }
    std::string GetFullName() const { return ConstructFullName(m_target, m_name); }
    const SettingTemplate& GetTemplate() const { return m_template; }
    SettingTemplate::Encryption GetEncryption() const { return m_template.GetEncryption(); }

    // The tag of the default element. std::out_of_range when the template has no default element.
    uint8_t GetType() const;
    // The default as a setting. AssertionFailedException when the default is not one of the four types.
    Setting GetDefaultValue() const;

    // Runs the template's parser (the default parser when there is none).
    std::string Parse(const std::string& value, const std::string& context) const;
    bool Validate(const Setting& setting) const { return setting.Validate(*this); }

    // A typed value converted to the definition's type and validated.
    Setting CreateSetting(const std::string& value) const;
    Setting CreateSetting(const char* value) const { return CreateSetting(std::string(value)); }
    Setting CreateSetting(uint32_t value) const;
    Setting CreateSetting(uint64_t value) const;
    Setting CreateSetting(int value) const;
    Setting CreateSetting(const MultiString& value) const;
    // Rebuilds a setting of any names under this definition, normalised and validated.
    Setting CreateSetting(const Setting& setting) const;

private:
    Setting CreateFromText(const std::string& text) const;

    std::string m_target;
    std::string m_name;
    SettingTemplate m_template;
};

using SettingDefinitionList = std::vector<SettingDefinition>;

namespace Detail
{
// Element readers for the validators: false when the element has another tag.
bool ReadUint32(const TupleElement& element, uint32_t* value);
bool ReadUint64(const TupleElement& element, uint64_t* value);
bool ReadString(const TupleElement& element, std::string* value);
} // namespace Detail

// Stock validators. An element of another tag fails every validator.

// A Uint32 element within [Min, Max] (exclusive bounds when Inclusive is false) and a multiple of Step.
template <uint32_t Min, uint32_t Max, bool Inclusive = true, uint32_t Step = 1>
bool UInt32RangeValidator(const TupleElement& element)
{
    static_assert(Step >= 1, "step must be at least 1");
    uint32_t value = 0;
    if (!Detail::ReadUint32(element, &value))
        return false;
    const bool inRange = Inclusive ? (value >= Min && value <= Max) : (value > Min && value < Max);
    return inRange && value % Step == 0;
}

// A Uint64 element within [Min, Max] (exclusive bounds when Inclusive is false) and a multiple of Step.
template <uint64_t Min, uint64_t Max, bool Inclusive = true, uint64_t Step = 1>
bool UInt64RangeValidator(const TupleElement& element)
{
    static_assert(Step >= 1, "step must be at least 1");
    uint64_t value = 0;
    if (!Detail::ReadUint64(element, &value))
        return false;
    const bool inRange = Inclusive ? (value >= Min && value <= Max) : (value > Min && value < Max);
    return inRange && value % Step == 0;
}

// A Uint32 element holding 0 or 1.
bool BooleanValidator(const TupleElement& element);
// A Uint32 element holding 0, 1 or 2.
bool OptionalBooleanValidator(const TupleElement& element);
// A validator accepting a String element equal (case-sensitive) to one of the allowed texts.
SettingTemplate::Validator StringValidator(std::vector<std::string> allowed);

} // namespace Config
