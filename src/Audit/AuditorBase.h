#pragma once
// AuditorBase: the auditor actor of a volmark as the file system's callers see it: it takes file system
// events for the audit trail and tells observers about changes of the audit settings.
//
//   Put(event)                               one event; callers post it and never wait (the auditor's own
//                                            failures do not reach them)
//   RegisterAuditSettingsObserver(o)         adds `o` and at once tells the registered observers the
//                                            current value of "Audit.FsEvents"; later changes follow
//   DeregisterAuditSettingsObserver(o)       removes the observer equal to `o`
//
// An actor interface: callers send its operations as typed method calls.

#include "Audit/AuditFsEvent.h"
#include "Audit/AuditSettingChanges.h"

class AuditorBase
{
public:
    virtual ~AuditorBase() = default;
    virtual void Put(AuditFsEvent event) const = 0;
    virtual void RegisterAuditSettingsObserver(AuditSettingsObserver observer) = 0;
    virtual void DeregisterAuditSettingsObserver(AuditSettingsObserver observer) = 0;
};
