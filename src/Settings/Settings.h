#pragma once
// Named settings of the client host, handed to the metadata store and read by its stages (and by the
// engine above it): get with a default, put, visit. BasicSettings is the plain map-backed implementation.
//
// The interface sits with the setting value types, below every area that reads it (the node identity,
// the session, the metadata store); the client host and the engine fill it. Implementations need no
// locking of their own: one owner fills a settings object before handing it out, and readers only read.

#include <functional>
#include <string>
#include <unordered_map>

#include <Poco/Dynamic/Var.h>

class Settings
{
public:
    virtual ~Settings() = default;
    // The value stored under `key`, or `defaultValue` when the key is not set.
    virtual Poco::Dynamic::Var GetSetting(const std::string& key, const Poco::Dynamic::Var& defaultValue) const = 0;
    // Inserts or replaces.
    virtual void PutSetting(const std::string& key, const Poco::Dynamic::Var& value) = 0;
    // Calls `visitor` once per entry with a copy of the value.
    virtual void Visit(const std::function<void(const std::string&, Poco::Dynamic::Var)>& visitor) const = 0;
};

class BasicSettings : public Settings
{
public:
    Poco::Dynamic::Var GetSetting(const std::string& key, const Poco::Dynamic::Var& defaultValue) const override;
    void PutSetting(const std::string& key, const Poco::Dynamic::Var& value) override;
    void Visit(const std::function<void(const std::string&, Poco::Dynamic::Var)>& visitor) const override;

private:
    std::unordered_map<std::string, Poco::Dynamic::Var> m_values;
};
