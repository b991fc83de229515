#pragma once
// Config::Setting: the value of one configuration setting as it travels through the system.
//
// A setting is a target name (the section, also the name a component registers under), a setting name and
// a value tuple holding exactly one element whose tag is the setting's type:
//
//   tag | type          | element
//   ----+---------------+-----------------------------------------------
//    1  | "String"      | string element (at most 65535 bytes)
//    3  | "Uint32"      | unsigned 32-bit element
//    4  | "Uint64"      | unsigned 64-bit element
//    7  | "MultiString" | sub-tuple of string elements, one per entry
//
// The value element is what the configuration manager stores, so these tags are a stored format. Values use
// the fixed element form: a text longer than 65535 bytes is refused here rather than silently cut by the
// encoder, and a string list whose encoded form reaches 65536 bytes is refused by the encoder.
//
// The full name is target + "." + name; a full name is split at its LAST dot, and a full name without a
// dot gives the whole text as both parts.
//
// Plain values: copyable, movable, no shared state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Common/Tuple/Tuple.h"

namespace Config
{

class SettingDefinition;

using MultiString = std::vector<std::string>;

// Optional boolean settings are Uint32 settings holding one of these.
enum class OptionalBoolean : uint8_t
{
    Unset = 0,
    True = 1,
    False = 2,
};

// "Unset", "True", "False"; an empty text for any other value.
std::string ToString(OptionalBoolean value);

class Setting
{
public:
    enum Type : uint8_t
    {
        String = 1,
        Uint32 = 3,
        Uint64 = 4,
        MultiString = 7,
    };

    // The longest text a String value may hold (the fixed element form's 16-bit length).
    static constexpr size_t MAX_STRING_LENGTH = 65535;

    Setting() = default;
    Setting(const std::string& fullName, uint32_t value);
    Setting(const std::string& fullName, uint64_t value);
    // Throws InvalidArgumentException when the text is longer than MAX_STRING_LENGTH.
    Setting(const std::string& fullName, const std::string& value);
    Setting(const std::string& fullName, const char* value) : Setting(fullName, std::string(value)) {}
    // Throws InvalidArgumentException when an entry or the encoded list is too long for the stored form.
    Setting(const std::string& fullName, const Config::MultiString& value);

    Setting(const Setting&) = default;
    Setting(Setting&&) noexcept = default;
    Setting& operator=(const Setting&) = default;
    Setting& operator=(Setting&&) noexcept = default;
    virtual ~Setting() = default;

    static std::string ConstructFullName(const std::string& target, const std::string& name);

    const std::string& GetTargetName() const { return m_target; }
    const std::string& GetSettingName() const { return m_name; }
    std::string GetFullName() const { return ConstructFullName(m_target, m_name); }

    // The tag of the value element; 0 for a default-made setting without value.
    uint8_t GetType() const;
    // The value element itself (a view into this setting's value tuple).
    TupleElement Serialize() const;
    const Tuple& GetValue() const { return m_value; }

    // Rebuilds a setting from a stored element. AssertionFailedException for a tag outside the four types.
    static Setting Deserialize(const std::string& target, const std::string& name, const TupleElement& element);

    // The list of a MultiString setting.
    Config::MultiString AsMultiString() const;

    // The value as text: the text itself, decimal digits, or the readable form of a string list.
    std::string ToString() const;
    static std::string ToString(const ConstTuple& value);
    static std::string ToString(uint8_t type);

    bool operator==(const Setting& other) const;
    bool operator!=(const Setting& other) const { return !(*this == other); }

    // Whether this setting fits the definition: same names, same type, accepted by its validator.
    bool Validate(const SettingDefinition& definition) const;

protected:
    Setting(std::string target, std::string name, Tuple value);

    std::string m_target;
    std::string m_name;
    Tuple m_value;
};

using SettingList = std::vector<Setting>;

// A setting together with where the configuration manager found its value.
class ExtendedSetting : public Setting
{
public:
    enum Scope : uint32_t
    {
        Default = 0,
        Global = 1,
        Local = 2,
    };

    ExtendedSetting() = default;
    ExtendedSetting(const Setting& setting, Scope scope) : Setting(setting), m_scope(scope) {}

    static ExtendedSetting Deserialize(const std::string& target, const std::string& name, const TupleElement& element,
                                       Scope scope);

    Scope GetScope() const { return m_scope; }
    void SetScope(Scope scope) { m_scope = scope; }
    // "Default", "Global", "Local"; "Unknown" for any other value.
    static std::string ToString(Scope scope);
    using Setting::ToString;

private:
    Scope m_scope = Default;
};

// Splits a full name at its last dot (both parts are the whole text when there is no dot).
void SplitFullName(const std::string& fullName, std::string* target, std::string* name);

// Reads a tuple of string (or byte-range) elements into a list of texts.
Config::MultiString ParseMultiString(const ConstTuple& tuple);

// Typed getters. The forms with a name look the setting up in a list:
//  - a full name ("Target.Name") matches target and setting name exactly;
//  - a bare setting name matches the setting name; when the list holds that name under more than one
//    target, the lookup is refused with InvalidArgumentException instead of guessing (pass the full name).
// Names compare byte for byte. Each getter checks the setting's type and refuses another type with
// InvalidArgumentException. A missing name raises InvalidKeyException "Invalid key <name>" from the Get
// forms; the TryGet forms return an empty optional.
bool GetBool(const Setting& setting);
OptionalBoolean GetOptionalBool(const Setting& setting);
uint32_t GetUint32(const Setting& setting);
uint64_t GetUint64(const Setting& setting);
std::string GetString(const Setting& setting);

// The setting of that name in the list, or null (the lookup rules above).
const Setting* FindSetting(const std::string& name, const SettingList& list);

bool GetBool(const std::string& name, const SettingList& list);
OptionalBoolean GetOptionalBool(const std::string& name, const SettingList& list);
uint32_t GetUint32(const std::string& name, const SettingList& list);
std::optional<uint32_t> TryGetUint32(const std::string& name, const SettingList& list);
uint64_t GetUint64(const std::string& name, const SettingList& list);
std::string GetString(const std::string& name, const SettingList& list);
std::optional<std::string> TryGetString(const std::string& name, const SettingList& list);
Config::MultiString GetMultiString(const std::string& name, const SettingList& list);

} // namespace Config
