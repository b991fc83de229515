#pragma once
// The file system facade over the real file system actor: the actor stack of the actor's own tests (the
// real metadata store in memory or on LMDB, the data-path double of the file store, the recording fakes of
// the later layers), a recording auditor, and the facade assembled and stopped in the engine's order.
//
//   FacadeStack f(StackOptions{.version = VolmarkV11});
//   f.facade->CreateDir("d");
//   EXPECT_EQ(f.AuditEvents(), ...);

#include <memory>

#include "FileSystemClient/ActorStack.h"
#include "FileSystemClient/RecordingAuditor.h"
#include "TestSupport/FacadeAssembly.h"

class FacadeStack
{
public:
    explicit FacadeStack(ClientTest::StackOptions options = {}, bool isAdmin = false)
        : stack(std::move(options)), trail(std::make_shared<AuditTrail>())
    {
        auditor = stack.system.CreateActorOf("Auditor", [this] { return new RecordingAuditorActor(trail); });
        facade = CreateAspects(stack.fs, auditor, AspectsOptions{stack.options.version, isAdmin, true});
    }
    ~FacadeStack() { Stop(); }

    // The engine's order: the facade stopped, the actors stopped, the facade ended.
    void Stop()
    {
        if (facade)
            facade->SetStopped();
        stack.Stop();
        facade.reset();
        if (auditor)
            stack.system.StopActor(auditor, 30);
        auditor.reset();
    }

    // The audit events the facade posted from this thread so far, oldest first; forgets them.
    std::vector<std::string> AuditEvents() { return TakeAuditEvents(auditor, *trail); }

    ClientTest::ActorStack stack;
    std::shared_ptr<AuditTrail> trail;
    ActorRef auditor;
    std::unique_ptr<FileSystemAspects> facade;
};
