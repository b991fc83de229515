#include "KeyStore/Common/KeyStoreSettings.h"

#include <cstdint>

namespace Config
{
namespace
{
constexpr const char* FS_MIGRATION_TARGET = "FsMigration";
constexpr const char* SNAPSHOTS_TARGET = "Snapshots";
constexpr SettingTemplate::Visibility VISIBILITY = 2;

SettingDefinition Define(const char* target, const char* name, uint32_t defaultValue, const char* help,
                         const char* values, SettingTemplate::Validator validator = {},
                         SettingTemplate::Parser parser = {})
{
    return SettingDefinition(SettingKey{target, name},
                             SettingTemplate(TupleElement(defaultValue), SettingTemplate::Immediate,
                                             SettingTemplate::No, VISIBILITY, SettingTemplate::Bootstrap,
                                             SettingTemplate::GlobalOnly, help, values, std::move(validator),
                                             std::move(parser)));
}
} // namespace

const SettingDefinitionList& GetFsUpgradeSettingDefinitions()
{
    static const SettingDefinitionList definitions{
        Define(FS_MIGRATION_TARGET, "Snapshot", 0, "The ID of the snapshot created during migration.",
               "Snapshot ID, 0 - no snapshot (default)", &UInt32RangeValidator<0, 4294967295u>),
        Define(FS_MIGRATION_TARGET, "State", 0, "The volmark migration state.",
               "0 - Not migrated, 1 - Migration in progress, 2 - Migrated"),
        Define(FS_MIGRATION_TARGET, "StatsSync", 0,
               "Determines whether to continue updating stats from the source volmark.",
               "True - sync periodically, False - don't sync", &BooleanValidator, &BooleanParser),
        Define(FS_MIGRATION_TARGET, "InitialFSVersion", 0, "Keeps initial source stack version before migration",
               "0 - no saved version, With value - has saved version", &UInt32RangeValidator<0, 4294967295u>),
        Define(FS_MIGRATION_TARGET, "PreMigrationAuditFsEvents", 4294967295u,
               "Keeps initial source stack Audit.FsEvents value before migration",
               "0 - Audit Trail is disabled, 1 - Audit Trail is enabled, uint32 max - no saved value"),
    };
    return definitions;
}

const SettingDefinitionList& GetSnapshotsSettings()
{
    static const SettingDefinitionList definitions{
        Define(SNAPSHOTS_TARGET, "Enabled", 1, "Status of the snapshots capability.",
               " 0 - Disabled; 1 - Enabled (Default)", &BooleanValidator),
    };
    return definitions;
}
} // namespace Config
