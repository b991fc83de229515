#pragma once
// Setting definitions published from the key store layer:
//   "FsMigration": the state of a migration of a volmark from an older store generation;
//   "Snapshots":   whether the snapshots capability is on.
// Each list is built once, on first use, and lives until the process ends.

#include "Settings/SettingDefinition.h"

namespace Config
{
// "Snapshot", "State", "StatsSync", "InitialFSVersion", "PreMigrationAuditFsEvents", in this order.
const SettingDefinitionList& GetFsUpgradeSettingDefinitions();
// "Enabled".
const SettingDefinitionList& GetSnapshotsSettings();
} // namespace Config
