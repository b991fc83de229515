// The audit directory's keys and share: the value formats of "FileSystem.AuditDirCryptoKey" (up to V4 the
// whole value; from V6 two 32-byte keys) at the lengths that matter, the parser each format gets, and the
// audit share added to a user's share list (or not) with its exact fields.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Common/Path/FsConstants.h"
#include "FileSystem/Client/Audit/AuditDirCryptoSettingParser.h"
#include "FileSystem/Client/Audit/AuditShare.h"
#include "FileSystem/Client/V4/AuditDirCryptoSettingParser.h"
#include "FileSystem/Client/V6/AuditDirCryptoSettingParser.h"
#include "TestSupport/LogCapture.h"

namespace
{
// n bytes 0, 1, 2, ... (wrapping), zero bytes included, as a key value carries them.
std::string Bytes(size_t n)
{
    std::string value(n, '\0');
    for (size_t i = 0; i < n; ++i)
        value[i] = static_cast<char>(i);
    return value;
}

SecureString Secure(const std::string& text)
{
    return ToSecureString(text);
}
} // namespace

TEST(AuditDirTest, KeyValueFormats)
{
    struct Case
    {
        VolmarkVersion version;
        size_t length;
        bool throws;
        size_t keyLength;
        // -1: no second key.
        int secondLength;
    } cases[] = {
        {VolmarkV4, 0, false, 0, -1},    {VolmarkV4, 20, false, 20, -1}, {VolmarkV4, 70, false, 70, -1},
        {VolmarkV6, 0, false, 0, -1},    {VolmarkV6, 20, true, 0, -1},   {VolmarkV6, 31, true, 0, -1},
        {VolmarkV6, 32, false, 32, 0},   {VolmarkV6, 40, false, 32, 8},  {VolmarkV6, 64, false, 32, 32},
        {VolmarkV11, 70, false, 32, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("V" + std::to_string(c.version) + ", " + std::to_string(c.length) + " bytes");
        const std::string value = Bytes(c.length);
        const Config::Setting setting("FileSystem.AuditDirCryptoKey", value);
        auto parser = AuditDirCryptoSettingParserFactory(c.version);
        if (c.throws)
        {
            EXPECT_THROW(parser->Parse(setting), std::out_of_range);
            continue;
        }
        const AuditDirCryptoKeys keys = parser->Parse(setting);
        EXPECT_EQ(keys.key, Secure(value.substr(0, c.keyLength)));
        EXPECT_EQ(keys.IsSet(), c.length > 0);
        if (c.secondLength < 0)
        {
            EXPECT_FALSE(keys.secondKey);
            continue;
        }
        ASSERT_TRUE(keys.secondKey);
        EXPECT_EQ(*keys.secondKey, Secure(value.substr(32, c.secondLength)));
    }
    EXPECT_NE(dynamic_cast<V4::AuditDirCryptoSettingParser*>(AuditDirCryptoSettingParserFactory(VolmarkV3).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<AuditDirCryptoSettingParser*>(AuditDirCryptoSettingParserFactory(VolmarkV6).get()), nullptr);
}

TEST(AuditDirTest, AuditShareOfAUsersList)
{
    LogCapture log("AuditTest");
    const Logger& logger = log.GetLogger();
    AuditDirCryptoKeys keys;
    keys.key = Secure(Bytes(32));
    keys.secondKey = Secure(Bytes(32).substr(1));
    ShareAccess own;
    own.root = FileId(Version(NodeId(3), 7));
    own.name = "Docs";

    // Appended with every field, the name only below V6.
    for (VolmarkVersion version : {VolmarkV4, VolmarkV6, VolmarkV11})
    {
        SCOPED_TRACE("V" + std::to_string(version));
        const std::vector<ShareAccess> shares = AddAuditShare(version, &logger, keys, {own});
        ASSERT_EQ(shares.size(), 2u);
        EXPECT_EQ(shares[0].root, own.root);
        const ShareAccess& audit = shares[1];
        EXPECT_EQ(audit.root, FsConstants::GetAuditDirId());
        ASSERT_EQ(audit.principals.size(), 1u);
        EXPECT_EQ(audit.principals[0].principalId, (std::array<uint8_t, 16>{}));
        EXPECT_EQ(audit.principals[0].permissions, Permissions{Permission::Full});
        EXPECT_EQ(audit.name, version < VolmarkV6 ? std::optional<std::string>(".velor_audit") : std::nullopt);
        EXPECT_EQ(audit.access.fwdKey, keys.key);
        EXPECT_EQ(audit.access.bwdKey, keys.secondKey);
        EXPECT_EQ(audit.access.permissions, Permissions{Permission::Full});
        EXPECT_FALSE(audit.access.inAuditTree);
        EXPECT_FALSE(audit.access.fromChain);

        // Once there, it is not added again.
        log.Clear();
        EXPECT_EQ(AddAuditShare(version, &logger, keys, shares).size(), 2u);
        EXPECT_TRUE(log.Contains("Audit directory is already present as a share"));
    }
    // Without a second key the share has none.
    AuditDirCryptoKeys single;
    single.key = keys.key;
    EXPECT_FALSE(AddAuditShare(VolmarkV11, &logger, single, {}).at(0).access.bwdKey);

    // Not set: the list passes unchanged.
    log.Clear();
    EXPECT_EQ(AddAuditShare(VolmarkV11, &logger, AuditDirCryptoKeys{}, {own}).size(), 1u);
    EXPECT_TRUE(log.Contains("Missing audit crypto keys on shares update"));

    // An audit share with other rights does not count: the audit share is appended beside it.
    ShareAccess partial;
    partial.root = FsConstants::GetAuditDirId();
    partial.principals = {{{}, Permissions{Permission::Read}}};
    log.Clear();
    EXPECT_EQ(AddAuditShare(VolmarkV11, &logger, keys, {partial}).size(), 2u);
    EXPECT_TRUE(log.Contains("Added audit share."));
}
