// Config::ConfigManager, encryption: the stored value of a setting by its kind, the common configuration key's
// encryption, and the creation of that key under its lock.

#include "ConfigManager/ConfigManager.h"

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigLockGuard.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;

bool ConfigManager::IsEncryptedKind(const SettingDefinition& definition) const
{
    const auto kind = definition.GetEncryption();
    if (kind == SettingTemplate::Client || kind == SettingTemplate::Common || kind == SettingTemplate::ServerEncrypted)
        return true;
    return m_legacyCrypto && m_legacyCrypto->IsLegacyEncrypted(definition);
}

Tuple ConfigManager::MakeValue(const SettingDefinition& definition, const Setting& setting)
{
    const TupleElement element = setting.Serialize();
    if (m_legacyCrypto)
    {
        const auto cipher =
            m_legacyCrypto->TryEncrypt(definition, element, m_params.userCrypto.get(), m_params.serverCrypto.get());
        if (cipher)
            return T::MakeOne(*cipher);
    }
    return T::MakeOne(element);
}

Tuple ConfigManager::CreateSettingValue(SettingTemplate::Encryption kind, const SettingDefinition& definition,
                                        const Setting& setting)
{
    return EncryptValue(kind, MakeValue(definition, setting));
}

Tuple ConfigManager::EncryptValue(SettingTemplate::Encryption kind, const ConstTuple& value)
{
    if (kind == SettingTemplate::Common)
    {
        if (!m_commonKey.HasCommonConfigKey())
            CreateCommonConfigKey();
        return CommonEncrypt(value);
    }
    return Tuple(value);
}

Tuple ConfigManager::DecryptValue(SettingTemplate::Encryption kind, const ConstTuple& value)
{
    if (kind == SettingTemplate::Common)
        return CommonDecrypt(value);
    return Tuple(value);
}

Tuple ConfigManager::CommonEncrypt(const ConstTuple& value)
{
    std::string iv;
    const std::string cipher = m_commonKey.EncryptCommon(T::Bytes(value), &iv);
    Tuple result;
    T::Append(&result, cipher);
    T::Append(&result, iv);
    return result;
}

Tuple ConfigManager::CommonDecrypt(const ConstTuple& value)
{
    const std::string cipher = T::Text(T::At(value, 0));
    const std::string iv = T::Text(T::At(value, 1));
    return T::FromBytes(m_commonKey.DecryptCommon(cipher, iv));
}

void ConfigManager::CreateCommonConfigKey()
{
    LOG_NOTICE(m_logger, "Creating common config key...");
    const ConfigLockGuard lock(*this, ConfigLockGuard::CommonConfigKey);

    if (m_commonKey.LoadClientCommonConfigKey(NestedAccess()))
    {
        LOG_WARNING(m_logger, "Common config key created by another node!");
        return;
    }
    try
    {
        m_commonKey.CreateCommonConfigKey(NestedAccess());
        LOG_NOTICE(m_logger, "Created common config key");
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_logger, "Failed to create common config key: ", GetExceptionInnerWhat(e));
    }
}

} // namespace Config
