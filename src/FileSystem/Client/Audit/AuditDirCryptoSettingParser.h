#pragma once
// Parsers of the setting "FileSystem.AuditDirCryptoKey", one per value format, chosen by volmark format:
//
//   format     value                                                 parser
//   up to V4   the key, all of it                                    V4::AuditDirCryptoSettingParser
//   from V6    key = bytes 0..31, second key = bytes 32..63 (present AuditDirCryptoSettingParser
//              also when empty); bytes after 64 ignored; 1..31 bytes
//              throw std::out_of_range
//
// An empty value gives empty keys in both formats. Stateless.

#include <memory>

#include "Common/Volmark/VolmarkVersion.h"
#include "FileSystem/Client/Audit/AuditDirCryptoKeys.h"
#include "Settings/Setting.h"

class AuditDirCryptoSettingParserBase
{
public:
    virtual ~AuditDirCryptoSettingParserBase() = default;
    virtual AuditDirCryptoKeys Parse(const Config::Setting& setting) const = 0;

protected:
    // Element 0 of the setting's value, copied straight into wiped storage.
    static SecureString ValueBytes(const Config::Setting& setting);
};

std::unique_ptr<AuditDirCryptoSettingParserBase> AuditDirCryptoSettingParserFactory(VolmarkVersion version);
