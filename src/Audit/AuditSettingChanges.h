#pragma once
// AuditSettingChanges: what changed in a volmark's audit settings, as the auditor tells its observers.
// fsEvents holds the setting "Audit.FsEvents" (whether file system events are audited) when the change
// concerns it, and is absent when only other audit settings changed. A plain value.

#include <memory>
#include <optional>

#include "Common/Utils/Event.h"

struct AuditSettingChanges
{
    std::optional<bool> fsEvents;
};

using AuditSettingsObserver = std::shared_ptr<EventHandlerBase<const AuditSettingChanges&>>;
