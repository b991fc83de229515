#pragma once
// The audit key setting of formats up to V4: the whole value is the key, with no second key.

#include "FileSystem/Client/Audit/AuditDirCryptoSettingParser.h"

namespace V4
{
class AuditDirCryptoSettingParser : public AuditDirCryptoSettingParserBase
{
public:
    AuditDirCryptoKeys Parse(const Config::Setting& setting) const override;
};
} // namespace V4
