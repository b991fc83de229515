#pragma once
// Config::SettingTemplate: everything about a setting except its name — type and default, when a change
// takes effect, who may change it, where it may be set, how it is stored, help texts, and three hooks
// (validator, parser, formatter). Each area declares its settings as definitions: a name plus a template.
//
// Field meanings:
//   effect        0 Immediate, 1 AfterRestart
//   configurable  0 No, 1 Yes, 2 Admin, 3 hub only (refused from a client by the configuration manager)
//   visibility    carried, no meaning of its own here
//   encryption    1 Client, 2 Common, 3 Server, 4 Bootstrap, 5 ServerEncrypted (default 1)
//   locality      bit 0: local value allowed, bit 1: global value allowed (default 3)
//   default       a one-element tuple; the element's tag is the setting's type
//
// Immutable after construction; the stock parsers keep no state and may be called from any thread.

#include <cstdint>
#include <functional>
#include <string>

#include "Common/Tuple/Tuple.h"

namespace Config
{

class SettingTemplate
{
public:
    enum Effect : uint8_t
    {
        Immediate = 0,
        AfterRestart = 1,
    };

    enum Configurable : uint8_t
    {
        No = 0,
        Yes = 1,
        Admin = 2,
        HubOnly = 3,
    };

    using Visibility = uint8_t;

    enum Encryption : uint8_t
    {
        Client = 1,
        Common = 2,
        Server = 3,
        Bootstrap = 4,
        ServerEncrypted = 5,
    };

    enum Locality : uint8_t
    {
        LocalOnly = 1,
        GlobalOnly = 2,
        LocalAndGlobal = 3,
    };

    using Validator = std::function<bool(const TupleElement&)>;
    // (user text, context text naming what is parsed) -> value text
    using Parser = std::function<std::string(const std::string&, const std::string&)>;
    // value text -> display text
    using Formatter = std::function<std::string(const std::string&)>;

    SettingTemplate() = default;
    SettingTemplate(const TupleElement& defaultValue, Effect effect, Configurable configurable, Visibility visibility,
                    Encryption encryption, Locality locality, std::string description, std::string typeDescription,
                    Validator validator = {}, Parser parser = {}, Formatter formatter = {});
    SettingTemplate(const TupleElement& defaultValue, Effect effect, Configurable configurable, Visibility visibility,
                    std::string description, std::string typeDescription, Validator validator = {}, Parser parser = {},
                    Formatter formatter = {}, Encryption encryption = Client, Locality locality = LocalAndGlobal);

    Effect GetEffect() const { return m_effect; }
    Configurable GetConfigurable() const { return m_configurable; }
    Visibility GetVisibility() const { return m_visibility; }
    const std::string& GetDescription() const { return m_description; }
    const std::string& GetTypeDescription() const { return m_typeDescription; }
    const Validator& GetValidator() const { return m_validator; }
    const Parser& GetParser() const { return m_parser; }
    const Formatter& GetFormatter() const { return m_formatter; }
    Encryption GetEncryption() const { return m_encryption; }
    Locality GetLocality() const { return m_locality; }
    bool AllowsLocal() const { return (m_locality & 1) != 0; }
    bool AllowsGlobal() const { return (m_locality & 2) != 0; }
    const Tuple& GetDefault() const { return m_default; }

    // "Immediate", "AfterRestart" / "No", "Yes", "Admin"; an empty text for any other value.
    static std::string ToString(Effect effect);
    static std::string ToString(Configurable configurable);

    // Returns the text unchanged: the parser of a template without one.
    static std::string DefaultParser(const std::string& text);

private:
    Effect m_effect = Immediate;
    Configurable m_configurable = No;
    Visibility m_visibility = 0;
    std::string m_description;
    std::string m_typeDescription;
    Validator m_validator;
    Parser m_parser;
    Formatter m_formatter;
    Encryption m_encryption = Client;
    Locality m_locality = LocalAndGlobal;
    Tuple m_default;
};

// Stock parsers: (value text, context text) -> value text. None uses the context.

// "true"/"yes" -> "1", "false"/"no" -> "0" (compared in lower case); any other text comes back lower-cased.
std::string BooleanParser(const std::string& value, const std::string& context);
// BooleanParser, then "1" -> "1" (true) and "0" -> "2" (false); anything else unchanged.
std::string OptionalBooleanParser(const std::string& value, const std::string& context);
// A data size in binary units (every step 1024) as a decimal byte count.
std::string DataSizeSettingBinaryParser(const std::string& value, const std::string& context);
// A data size in decimal units (every step 1000; binary suffixes refused) as a decimal byte count.
std::string DataSizeSettingDecimalParser(const std::string& value, const std::string& context);

// A decimal byte count (optional sign; "-" negates modulo 2^64) in the shortest exact binary unit.
// Throws boost::bad_lexical_cast for an empty text, other characters or a number above 2^64 - 1.
std::string DataSizeSettingBinaryFormatter(const std::string& value);

} // namespace Config
