#include "FileSystem/Client/V4/AuditDirCryptoSettingParser.h"

namespace V4
{
AuditDirCryptoKeys AuditDirCryptoSettingParser::Parse(const Config::Setting& setting) const
{
    AuditDirCryptoKeys keys;
    keys.key = ValueBytes(setting);
    return keys;
}
} // namespace V4
