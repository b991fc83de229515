#pragma once
// Validation errors of settings. Each carries, besides its message, the target and setting name and a
// stable identifier that callers (the configuration REST interface) hand back with the message.
//
//   error                              message                                               identifier
//   SettingValidationFailedException   "Invalid value! Setting validation failed." "Setting.Validation.Generic"
//   SettingNegativeValueException      "Invalid value! Negative values are not supported."
//   "Setting.Validation.NegativeValue" SettingNonNumericValueException    "Invalid value! Numeric conversion failed for
//   '<v>'." "Setting.Validation.NonNumericValue"
//
// Always raised through VELOR_THROW.

#include <string>

#include "Common/Exception/CommonExceptions.h"

namespace Config
{

inline constexpr const char* VALIDATION_GENERIC_ID = "Setting.Validation.Generic";
inline constexpr const char* VALIDATION_NEGATIVE_ID = "Setting.Validation.NegativeValue";
inline constexpr const char* VALIDATION_NON_NUMERIC_ID = "Setting.Validation.NonNumericValue";
inline constexpr const char* VALIDATION_GENERIC_MESSAGE = "Invalid value! Setting validation failed.";

} // namespace Config

class SettingValidationFailedException : public InvalidArgumentException
{
public:
    SettingValidationFailedException(const std::string& target, const std::string& name,
                                     const std::string& message = Config::VALIDATION_GENERIC_MESSAGE,
                                     const std::string& id = Config::VALIDATION_GENERIC_ID)
        : InvalidArgumentException(message), m_target(target), m_name(name), m_id(id)
    {
    }

    const std::string& GetTarget() const { return m_target; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetId() const { return m_id; }

private:
    std::string m_target;
    std::string m_name;
    std::string m_id;
};

class SettingNegativeValueException : public SettingValidationFailedException
{
public:
    SettingNegativeValueException(const std::string& target, const std::string& name)
        : SettingValidationFailedException(target, name, "Invalid value! Negative values are not supported.",
                                           Config::VALIDATION_NEGATIVE_ID)
    {
    }
};

class SettingNonNumericValueException : public SettingValidationFailedException
{
public:
    SettingNonNumericValueException(const std::string& target, const std::string& name, const std::string& value)
        : SettingValidationFailedException(target, name,
                                           "Invalid value! Numeric conversion failed for '" + value + "'.",
                                           Config::VALIDATION_NON_NUMERIC_ID)
    {
    }
};
