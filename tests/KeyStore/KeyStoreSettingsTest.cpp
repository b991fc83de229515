// The migration and snapshot setting definitions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KeyStore/Common/KeyStoreSettings.h"
#include "Settings/SettingExceptions.h"

using ::testing::ElementsAre;

namespace
{
const Config::SettingDefinition& Find(const Config::SettingDefinitionList& list, const std::string& fullName)
{
    for (const auto& definition : list)
        if (definition.GetFullName() == fullName)
            return definition;
    throw std::runtime_error("no definition " + fullName);
}
} // namespace

TEST(KeyStoreSettingsTest, DefinitionsDefaultsAndValidation)
{
    const auto& migration = Config::GetFsUpgradeSettingDefinitions();
    std::vector<std::string> names;
    for (const auto& d : migration)
        names.push_back(d.GetFullName());
    EXPECT_THAT(names, ElementsAre("FsMigration.Snapshot", "FsMigration.State", "FsMigration.StatsSync",
                                   "FsMigration.InitialFSVersion", "FsMigration.PreMigrationAuditFsEvents"));
    EXPECT_EQ(&migration, &Config::GetFsUpgradeSettingDefinitions());
    EXPECT_EQ(&Config::GetSnapshotsSettings(), &Config::GetSnapshotsSettings());

    const auto& statsSync = Find(migration, "FsMigration.StatsSync");
    EXPECT_EQ(statsSync.CreateSetting(statsSync.Parse("true", "test")).ToString(), "1");
    EXPECT_THROW(statsSync.CreateSetting(uint32_t(2)), SettingValidationFailedException);
    EXPECT_EQ(Find(migration, "FsMigration.State").CreateSetting(uint32_t(3)).ToString(), "3");
    EXPECT_EQ(Find(migration, "FsMigration.PreMigrationAuditFsEvents").GetDefaultValue().ToString(), "4294967295");

    const auto& enabled = Find(Config::GetSnapshotsSettings(), "Snapshots.Enabled");
    EXPECT_EQ(enabled.GetDefaultValue().ToString(), "1");
    EXPECT_EQ(enabled.GetTemplate().GetTypeDescription(), " 0 - Disabled; 1 - Enabled (Default)");
    EXPECT_EQ(enabled.GetTemplate().GetEncryption(), Config::SettingTemplate::Bootstrap);
    EXPECT_EQ(enabled.GetTemplate().GetLocality(), Config::SettingTemplate::GlobalOnly);
}
