#pragma once
// The audit key setting from format V6: two 32-byte keys one after the other (see the base's table).

#include "FileSystem/Client/Audit/AuditDirCryptoSettingParser.h"

class AuditDirCryptoSettingParser : public AuditDirCryptoSettingParserBase
{
public:
    static constexpr size_t KEY_SIZE = 32;

    AuditDirCryptoKeys Parse(const Config::Setting& setting) const override;
};
