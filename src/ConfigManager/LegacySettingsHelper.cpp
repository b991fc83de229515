#include "ConfigManager/LegacySettingsHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/CommonConfigKeyHelper.h"
#include "ConfigManager/FileSystemConfig.h"
#include "ConfigManager/ServerCryptoConfig.h"
#include "ConfigManager/UserCryptoConfig.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;

namespace
{
const char* const fsConfigTargets[] = {"VolmarkConfig", "VolmarkInit", "ConfigBootstrap"};

bool IsUint64Setting(const std::string& name)
{
    return name == "dataLimit" || name == "entriesLimit";
}
bool IsBooleanSetting(const std::string& name)
{
    return name == "locationConstraint" || name == "virtualAddressing";
}
} // namespace

int LegacyCryptoHelper::GetFsConfigEncryptionType(const SettingDefinition& definition) const
{
    if (m_keyStack > KeyStackV2)
        return 0;
    const std::string& name = definition.GetSettingName();
    if (name == "accessKeyId" || name == "secretKey")
        return 1;
    if (name == "serverAccessKeyId" || name == "serverSecretKey")
        return 2;
    return 0;
}

int LegacyCryptoHelper::GetEncryptionType(const SettingDefinition& definition) const
{
    if (definition.GetTargetName() == "VolmarkConfig")
        return GetFsConfigEncryptionType(definition);
    if (definition.GetTargetName() == CONFIG_BOOTSTRAP_TARGET && m_keyStack <= KeyStackV2)
    {
        if (definition.GetSettingName() == COMMON_CONFIG_KEY)
            return 1;
        if (definition.GetSettingName() == SERVER_COMMON_CONFIG_KEY)
            return 2;
    }
    return 0;
}

std::optional<std::string> LegacyCryptoHelper::TryEncrypt(const SettingDefinition& definition,
                                                          const TupleElement& element,
                                                          const UserCryptoConfig* userCrypto,
                                                          const ServerCryptoConfig* serverCrypto) const
{
    const int type = GetEncryptionType(definition);
    if (type == 0)
        return std::nullopt;
    const std::string text = T::Text(element);
    if (type == 1)
    {
        if (userCrypto == nullptr)
            VELOR_THROW(AssertionFailedException("Missing client crypto"));
        return userCrypto->EncryptFsConfig(text);
    }
    if (serverCrypto == nullptr)
        VELOR_THROW(AssertionFailedException("Missing server crypto"));
    return serverCrypto->Encrypt(text);
}

std::optional<std::string> LegacyCryptoHelper::TryDecrypt(const SettingDefinition& definition,
                                                          const TupleElement& element,
                                                          const UserCryptoConfig* userCrypto,
                                                          const ServerCryptoConfig* serverCrypto) const
{
    const int type = GetEncryptionType(definition);
    if (type == 0)
        return std::nullopt;
    const std::string text = T::Text(element);
    if (text.empty())
        return std::nullopt;
    if (type == 1 && userCrypto != nullptr)
        return userCrypto->DecryptFsConfig(text);
    if (type == 2 && serverCrypto != nullptr && serverCrypto->CanDecrypt())
        return serverCrypto->Decrypt(text);
    return std::string();
}

bool LegacySettingsHelper::IsLegacyTarget(const std::string& target)
{
    for (const char* candidate : fsConfigTargets)
        if (target == candidate)
            return true;
    return false;
}

TupleRange LegacySettingsHelper::GetConfigKeyRange() const
{
    if (m_keyStack < KeyStackV2)
    {
        Tuple prefix;
        T::Append(&prefix, static_cast<uint8_t>(1));
        return TupleRange::MakeEntireRange(prefix);
    }
    return TupleRange();
}

bool LegacySettingsHelper::IsFsConfigSetting(const std::string& target, const std::string& name) const
{
    if (!IsLegacyTarget(target))
        return false;
    if (m_builder->Has(target, name))
        return true;
    VELOR_THROW(InvalidKeyException("Invalid key " + SettingDefinition::ConstructFullName(target, name)));
}

bool LegacySettingsHelper::CheckFsConfigSettings(const std::vector<std::string>& fullNames) const
{
    if (fullNames.empty())
        VELOR_THROW(InvalidArgumentException("Invalid argument"));
    size_t legacy = 0;
    for (const auto& fullName : fullNames)
    {
        std::string target;
        std::string name;
        SettingDefinition::SplitFullName(fullName, &target, &name);
        if (IsFsConfigSetting(target, name))
            ++legacy;
    }
    if (legacy == 0)
        return false;
    if (legacy == fullNames.size())
        return true;
    VELOR_THROW(InvalidArgumentException("Invalid argument"), "Mixing legacy/non-legacy settings!");
}

bool LegacySettingsHelper::CheckFsConfigSettings(const SettingList& settings) const
{
    std::vector<std::string> names;
    names.reserve(settings.size());
    for (const auto& setting : settings)
        names.push_back(setting.GetFullName());
    return CheckFsConfigSettings(names);
}

bool LegacySettingsHelper::CheckLocal(const std::vector<std::string>& fullNames) const
{
    if (fullNames.empty())
        return true;
    if (CheckFsConfigSettings(fullNames))
        VELOR_THROW(InvalidArgumentException("Invalid argument"), "Legacy settings doesn't support local values!");
    return false;
}

FileSystemConfig& LegacySettingsHelper::Records() const
{
    if (m_fsConfig == nullptr)
        VELOR_THROW(InvalidStateException("No volmark configuration records for legacy settings"));
    return *m_fsConfig;
}

bool LegacySettingsHelper::SetLocalConfig(const SettingList& settings) const
{
    std::vector<std::string> names;
    for (const auto& setting : settings)
        names.push_back(setting.GetFullName());
    return CheckLocal(names);
}

bool LegacySettingsHelper::DeleteLocalConfig(const std::vector<std::string>& fullNames) const
{
    return CheckLocal(fullNames);
}

bool LegacySettingsHelper::SetGlobalConfig(const SettingList& settings, const Crypto& crypto) const
{
    if (settings.empty())
        return true;
    if (!CheckFsConfigSettings(settings))
        return false;
    if (m_keyStack >= KeyStackV2)
        return false;

    std::map<std::string, FileSystemConfig::Value> numbers;
    std::map<std::string, FileSystemConfig::Value> texts;
    std::vector<std::string> deletions;
    for (const auto& setting : settings)
    {
        const std::string& name = setting.GetSettingName();
        if (IsUint64Setting(name))
        {
            numbers.emplace(name, T::Scalar(setting.Serialize()));
        }
        else if (IsBooleanSetting(name))
        {
            if (T::Scalar(setting.Serialize()) != 0)
                texts.emplace(name, setting.ToString());
            else
                deletions.push_back(name);
        }
        else
        {
            const auto& definition = m_builder->GetDefinition(setting.GetTargetName(), name);
            const auto cipher = m_crypto->TryEncrypt(definition, setting.Serialize(), crypto.user, crypto.server);
            texts.emplace(name, cipher ? *cipher : setting.ToString());
        }
    }
    Records().Store(numbers, {});
    Records().Store(texts, deletions);
    return true;
}

bool LegacySettingsHelper::DeleteGlobalConfig(const std::vector<std::string>& fullNames) const
{
    if (fullNames.empty())
        return true;
    if (m_keyStack >= KeyStackV2)
        return false;
    if (!CheckFsConfigSettings(fullNames))
        return false;
    std::vector<std::string> names;
    for (const auto& fullName : fullNames)
        names.push_back(m_builder->GetDefinition(fullName).GetSettingName());
    Records().Store({}, names);
    return true;
}

bool LegacySettingsHelper::ReadRecord(const std::string& name, std::string* text) const
{
    if (IsUint64Setting(name))
    {
        uint64_t number = 0;
        if (!Records().TryGetSetting(name, &number))
            return false;
        *text = std::to_string(number);
        return true;
    }
    return Records().TryGetSetting(name, text);
}

std::string LegacySettingsHelper::DeserializeSettingValue(const SettingDefinition& definition, std::string stored,
                                                          const Crypto& crypto) const
{
    const auto plain = m_crypto->TryDecrypt(definition, TupleElement(stored), crypto.user, crypto.server);
    return plain ? *plain : stored;
}

Setting LegacySettingsHelper::ReadSetting(const SettingDefinition& definition, const Crypto& crypto, bool* found) const
{
    std::string text;
    const bool exists = ReadRecord(definition.GetSettingName(), &text);
    if (IsBooleanSetting(definition.GetSettingName()))
    {
        *found = true;
        return definition.CreateSetting(exists ? 1 : 0);
    }
    *found = exists;
    if (!exists)
        return definition.GetDefaultValue();
    return definition.CreateSetting(DeserializeSettingValue(definition, text, crypto));
}

bool LegacySettingsHelper::TryGetSetting(const SettingDefinition& definition, const Crypto& crypto, Setting* out,
                                         bool* found) const
{
    if (m_keyStack != KeyStackV1 || !IsFsConfigSetting(definition.GetTargetName(), definition.GetSettingName()))
        return false;
    Setting setting = ReadSetting(definition, crypto, found);
    if (*found)
        *out = std::move(setting);
    return true;
}

bool LegacySettingsHelper::GetTargetConfig(const std::string& target, const Crypto& crypto, SettingList* out) const
{
    if (m_keyStack != KeyStackV1 || !IsLegacyTarget(target))
        return false;
    for (const auto& [key, definition] : m_builder->GetDefinitions())
    {
        if (definition.GetTargetName() != target)
            continue;
        bool found = false;
        out->push_back(ReadSetting(definition, crypto, &found));
    }
    return true;
}

const SettingDefinition* LegacySettingsHelper::GetLegacyDefinition(const std::string& name) const
{
    for (const auto& [key, definition] : m_builder->GetDefinitions())
        if (definition.GetSettingName() == name)
            return &definition;
    return nullptr;
}

void LegacySettingsHelper::HandleOnRemoteUpdates(const MetaStoreRemoteUpdates& updates, const Crypto& crypto,
                                                 std::map<std::string, SettingList>* out) const
{
    if (m_keyStack >= KeyStackV2 || m_fsConfig == nullptr)
        return;
    for (const auto& update : updates)
    {
        try
        {
            if (!update || T::Count(update->key) < 3 || T::Tag(T::At(update->key, 0)) != 2 ||
                T::Scalar(T::At(update->key, 0)) != 1)
                continue;
            const SettingDefinition* definition = GetLegacyDefinition(T::Text(T::At(update->key, 2)));
            if (definition == nullptr)
                continue;
            const std::optional<Tuple>& value =
                update->operation == KeyStoreOperation::Put ? update->value : update->oldValue;
            if (!value)
                continue;
            std::string text = IsUint64Setting(definition->GetSettingName())
                                   ? std::to_string(m_fsConfig->DecodeUint64(*value))
                                   : m_fsConfig->DecodeText(*value);
            text = DeserializeSettingValue(*definition, std::move(text), crypto);
            (*out)[definition->GetTargetName()].push_back(
                definition->CreateSetting(definition->Parse(text, "Parsing legacy setting")));
        }
        catch (const std::exception&)
        {
            // Not a readable legacy setting: nothing to report for it.
        }
    }
}

} // namespace Config
