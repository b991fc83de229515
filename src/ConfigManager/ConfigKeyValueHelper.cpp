#include "ConfigManager/ConfigKeyValueHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;

namespace
{

// Every key that starts with the prefix.
TupleRange PrefixRange(const ConstTuple& prefix)
{
    return TupleRange::MakeEntireRange(prefix);
}

void AppendTarget(Tuple* key, const std::string& target)
{
    if (target == ConfigKeyValueHelper::SYSTEM_TARGET)
        T::AppendEmpty(key);
    else
        T::Append(key, target);
}

Tuple Prefix(uint8_t encryption)
{
    Tuple prefix;
    T::Append(&prefix, ConfigKeyValueHelper::CONFIG_PARTITION);
    T::Append(&prefix, encryption);
    return prefix;
}

Tuple Prefix(uint8_t encryption, NodeId node)
{
    Tuple prefix = Prefix(encryption);
    T::Append(&prefix, static_cast<uint32_t>(node));
    return prefix;
}

Tuple Prefix(uint8_t encryption, NodeId node, const std::string& target)
{
    Tuple prefix = Prefix(encryption, node);
    AppendTarget(&prefix, target);
    return prefix;
}

} // namespace

uint8_t ConfigKeyValueHelper::SerializeEncryption(SettingTemplate::Encryption encryption)
{
    const auto value = static_cast<uint8_t>(encryption);
    if (value < 1 || value > 5)
        VELOR_THROW(InternalErrorException("Invalid setting encryption " + std::to_string(value)));
    return value;
}

SettingTemplate::Encryption ConfigKeyValueHelper::DeserializeEncryption(uint8_t value)
{
    if (value < 1 || value > 5)
        VELOR_THROW(InternalErrorException("Invalid config scope " + std::to_string(value)));
    return static_cast<SettingTemplate::Encryption>(value);
}

Tuple ConfigKeyValueHelper::MakeKey(SettingTemplate::Encryption encryption, NodeId node, const std::string& target,
                                    const std::string& name)
{
    Tuple key = Prefix(SerializeEncryption(encryption), node, target);
    T::Append(&key, name);
    return key;
}

SettingTemplate::Encryption ConfigKeyValueHelper::GetEncryption(const ConstTuple& key)
{
    return DeserializeEncryption(static_cast<uint8_t>(T::Scalar(T::At(key, 1))));
}

NodeId ConfigKeyValueHelper::GetNodeId(const ConstTuple& key)
{
    return NodeId(static_cast<uint32_t>(T::Scalar(T::At(key, 2))));
}

std::string ConfigKeyValueHelper::GetActorName(const ConstTuple& key)
{
    const TupleElement element = T::At(key, 3);
    if (T::IsEmptyMarker(element))
        return SYSTEM_TARGET;
    return T::Text(element);
}

std::string ConfigKeyValueHelper::GetSettingName(const ConstTuple& key)
{
    return T::Text(T::At(key, 4));
}

TupleRange ConfigKeyValueHelper::GetEntireRange()
{
    Tuple prefix;
    T::Append(&prefix, CONFIG_PARTITION);
    return PrefixRange(prefix);
}

TupleRange ConfigKeyValueHelper::GetClientRange()
{
    return PrefixRange(Prefix(SettingTemplate::Client));
}
TupleRange ConfigKeyValueHelper::GetCommonRange()
{
    return PrefixRange(Prefix(SettingTemplate::Common));
}
TupleRange ConfigKeyValueHelper::GetBootstrapRange()
{
    return PrefixRange(Prefix(SettingTemplate::Bootstrap));
}

TupleRange ConfigKeyValueHelper::GetClientNodeIdRange(NodeId node)
{
    return PrefixRange(Prefix(SettingTemplate::Client, node));
}

TupleRange ConfigKeyValueHelper::GetCommonNodeIdRange(NodeId node)
{
    return PrefixRange(Prefix(SettingTemplate::Common, node));
}

TupleRange ConfigKeyValueHelper::GetBootstrapNodeIdRange(NodeId node)
{
    return PrefixRange(Prefix(SettingTemplate::Bootstrap, node));
}

TupleRange ConfigKeyValueHelper::GetServerEncryptedRange(NodeId node)
{
    return PrefixRange(Prefix(SettingTemplate::ServerEncrypted, node));
}

TupleRange ConfigKeyValueHelper::GetClientActorRange(NodeId node, const std::string& target)
{
    return PrefixRange(Prefix(SettingTemplate::Client, node, target));
}

TupleRange ConfigKeyValueHelper::GetCommonActorRange(NodeId node, const std::string& target)
{
    return PrefixRange(Prefix(SettingTemplate::Common, node, target));
}

TupleRange ConfigKeyValueHelper::GetBootstrapActorRange(NodeId node, const std::string& target)
{
    return PrefixRange(Prefix(SettingTemplate::Bootstrap, node, target));
}

TupleRange ConfigKeyValueHelper::GetServerEncryptedActorRange(NodeId node, const std::string& target)
{
    return PrefixRange(Prefix(SettingTemplate::ServerEncrypted, node, target));
}

std::string ConfigKeyValueHelper::MakeSetConfigTelemetryValue(const std::string& fullName, bool encrypted,
                                                              const Setting& setting)
{
    return fullName + ": " + (encrypted ? std::string("<encrypted>") : setting.ToString());
}

Tuple ConfigKeyValueHelper::MakeSetConfigTelemetryValue(const std::vector<std::string>& entries)
{
    Tuple result;
    for (const auto& entry : entries)
        T::Append(&result, entry);
    return result;
}

Tuple ConfigKeyValueHelper::MakeDeleteConfigTelemetryValue(const std::vector<std::string>& fullNames)
{
    return MakeSetConfigTelemetryValue(fullNames);
}

} // namespace Config
