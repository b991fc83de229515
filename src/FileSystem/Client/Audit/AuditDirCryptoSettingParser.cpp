#include "FileSystem/Client/Audit/AuditDirCryptoSettingParser.h"

#include "FileSystem/Client/V4/AuditDirCryptoSettingParser.h"
#include "FileSystem/Client/V6/AuditDirCryptoSettingParser.h"

SecureString AuditDirCryptoSettingParserBase::ValueBytes(const Config::Setting& setting)
{
    const TupleElement element = setting.Serialize();
    return SecureString(element.GetPointer() ? element.GetPointer() : "", element.GetLength());
}

std::unique_ptr<AuditDirCryptoSettingParserBase> AuditDirCryptoSettingParserFactory(VolmarkVersion version)
{
    if (version <= VolmarkV4)
        return std::make_unique<V4::AuditDirCryptoSettingParser>();
    return std::make_unique<AuditDirCryptoSettingParser>();
}
