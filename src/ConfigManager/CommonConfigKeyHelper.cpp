#include "ConfigManager/CommonConfigKeyHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace
{

const Logger& GetLogger()
{
    static const Logger logger("ConfigManager");
    return logger;
}

} // namespace

CommonConfigKeyHelper::~CommonConfigKeyHelper()
{
    Wipe();
}

void CommonConfigKeyHelper::Wipe()
{
    if (m_key)
        SecureWipe(*m_key);
    m_key.reset();
}

void CommonConfigKeyHelper::CheckCommonConfigKey() const
{
    if (!m_key)
        VELOR_THROW(InvalidStateException("Common config key is missing!"));
}

void CommonConfigKeyHelper::SetCommonConfigKey(const SecureString& key)
{
    LOG_NOTICE(GetLogger(), "Setting common config key");
    if (m_key)
    {
        LOG_WARNING(GetLogger(), "Common config key already exists");
        if (*m_key == key)
            return;
        LOG_ERROR(GetLogger(), "Cannot change common config key!");
        VELOR_THROW(InvalidArgumentException("Unexpected change of existing common config key"));
    }
    m_key = key;
}

void CommonConfigKeyHelper::ResetCommonConfigKey()
{
    Wipe();
}

bool CommonConfigKeyHelper::LoadClientCommonConfigKey(ConfigManagerBase& configManager)
{
    if (m_key)
        return true;
    Setting setting;
    if (configManager.TryGetSetting(CONFIG_BOOTSTRAP_TARGET, COMMON_CONFIG_KEY, ConfigManagerBase::Global, &setting))
    {
        SecureString key = ToSecureString(Detail::TupleAccess::Text(setting.Serialize()));
        SetCommonConfigKey(key);
        SecureWipe(key);
        LOG_INFO(GetLogger(), "Loaded common config key");
        return true;
    }
    LOG_WARNING(GetLogger(), "Failed to load common config key");
    return false;
}

void CommonConfigKeyHelper::CreateCommonConfigKey(ConfigManagerBase& configManager)
{
    SecureString key = AESCipher::GenerateKey();
    const std::string plain = ToPlainString(key);
    SettingList settings{
        Setting(Setting::ConstructFullName(CONFIG_BOOTSTRAP_TARGET, COMMON_CONFIG_KEY), plain),
        Setting(Setting::ConstructFullName(CONFIG_BOOTSTRAP_TARGET, SERVER_COMMON_CONFIG_KEY), plain),
    };
    configManager.SetGlobalConfig(settings);
    Wipe();
    m_key = std::move(key);
}

std::string CommonConfigKeyHelper::EncryptCommon(const std::string& plain, const std::string& iv) const
{
    CheckCommonConfigKey();
    if (m_key->empty())
        VELOR_THROW(InvalidStateException("Common config key is empty: refusing to store a value unencrypted"));
    if (iv.empty())
        VELOR_THROW(InvalidArgumentException("Empty IV"));
    const AESValue value = Encrypt(plain, AESCryptoKey(*m_key, iv));
    return std::string(value.Data(), value.Size());
}

std::string CommonConfigKeyHelper::EncryptCommon(const std::string& plain, std::string* iv) const
{
    CheckCommonConfigKey();
    if (m_key->empty())
        VELOR_THROW(InvalidStateException("Common config key is empty: refusing to store a value unencrypted"));
    const AESValue value = Encrypt(plain, AESCryptoKey(*m_key, AESCryptoKey::IV_AUTO_GENERATE));
    *iv = value.iv;
    return std::string(value.Data(), value.Size());
}

std::string CommonConfigKeyHelper::DecryptCommon(const std::string& cipher, const std::string& iv) const
{
    CheckCommonConfigKey();
    if (m_key->empty())
        return cipher;
    return Decrypt(ToMemRange(cipher), AESCryptoKey(*m_key, iv));
}

} // namespace Config
