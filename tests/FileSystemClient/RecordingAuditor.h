#pragma once
// The auditor double of the file system facade's tests: an actor that keeps every event it is given, and
// the way a test thread takes the events its own calls posted (a marker call to the auditor, answered only
// after every earlier post of the same thread at the same priority was taken).

#include <mutex>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Audit/AuditorBase.h"

struct AuditTrail
{
    std::mutex mutex;
    std::vector<AuditFsEvent> events;
};

class RecordingAuditorActor : public CallableActor<AuditorBase>
{
public:
    explicit RecordingAuditorActor(std::shared_ptr<AuditTrail> trail) : m_trail(std::move(trail)) {}
    void Put(AuditFsEvent event) const override
    {
        std::lock_guard<std::mutex> lock(m_trail->mutex);
        m_trail->events.push_back(std::move(event));
    }
    void RegisterAuditSettingsObserver(AuditSettingsObserver) override {}
    void DeregisterAuditSettingsObserver(AuditSettingsObserver) override {}

private:
    std::shared_ptr<AuditTrail> m_trail;
};

// The events this thread's calls posted so far, oldest first; the trail forgets them.
inline std::vector<AuditFsEvent> TakeAuditFsEvents(const ActorRef& auditor, AuditTrail& trail)
{
    ExternCall(MessagePriority::Normal, auditor, &AuditorBase::Put,
               AuditFsEvent(AuditOperation(AuditOperation::Unpin, FileId(), "marker"), 0));
    std::lock_guard<std::mutex> lock(trail.mutex);
    std::vector<AuditFsEvent> events = std::move(trail.events);
    trail.events.clear();
    events.pop_back();
    return events;
}

// One audit event as text: "<type> <id> <path>[ -> <target>]".
inline std::string EventText(const AuditFsEvent& event)
{
    const AuditOperation& op = event.operation;
    return ToString(op.type) + " " + ToString(op.id) + " " + op.path.string() +
           (op.target ? " -> " + op.target->string() : "");
}

inline std::vector<std::string> TakeAuditEvents(const ActorRef& auditor, AuditTrail& trail)
{
    std::vector<std::string> texts;
    for (const AuditFsEvent& event : TakeAuditFsEvents(auditor, trail))
        texts.push_back(EventText(event));
    return texts;
}
