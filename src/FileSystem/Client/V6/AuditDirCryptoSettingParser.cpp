#include "FileSystem/Client/V6/AuditDirCryptoSettingParser.h"

#include <stdexcept>

AuditDirCryptoKeys AuditDirCryptoSettingParser::Parse(const Config::Setting& setting) const
{
    AuditDirCryptoKeys keys;
    const SecureString value = ValueBytes(setting);
    if (value.empty())
        return keys;
    if (value.size() < KEY_SIZE)
        throw std::out_of_range("The audit directory key is shorter than 32 bytes");
    keys.key = value.substr(0, KEY_SIZE);
    keys.secondKey = value.substr(KEY_SIZE, KEY_SIZE);
    return keys;
}
