#pragma once
// Which collaborator a file system actor calls, on which interface, at which priority, and whether it
// waits for an answer, recorded where the calls arrive:
//
//   CallBook         the records: receiver, interface, call, priority, query (an answer is awaited or
//                    kept) or one-way message; only messages the actor named FileSystem sent are kept. The
//                    call is the type of the call message, which names the interface, the operation's
//                    result and parameters: CallOf(&Interface::Operation) gives it (operations of one
//                    interface with the same signature share it)
//   RecordingRelay   an actor in a collaborator's place: records each message it takes, then hands it on
//                    to the real actor (which answers the sender itself), or, without one, serves it with
//                    the plain objects given for its interfaces, at the call's priority, as ServingActor
//                    does
//   QuietDataCache, QuietLogStore, QuietSession, QuietIdService
//                    plain objects for the collaborators the stack has no actor for; they answer every
//                    call with an empty result
//
// The plain objects must outlive their relays; the book is read by the test between requests.

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <boost/core/demangle.hpp>

#include "Actors/CallableActor.h"
#include "Actors/Sender.h"
#include "BlockStore/Cache/CacheControl.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/LogStore/LogStorePerformance.h"
#include "ConfigManager/UserCryptoConfig.h"
#include "FileSystem/Auth/IdService.h"
#include "FileSystem/Auth/UserSessionControl.h"
#include "FileSystem/Auth/V6/SessionInfoProvider.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "TestSupport/ServingActor.h"

namespace ClientTest
{
struct ReceivedCall
{
    std::string receiver;
    std::type_index interface;
    std::type_index call;
    MessagePriority priority;
    bool query;
};

// The type of the message that a call of `method` travels in.
template <class I, class R, class... Margs> std::type_index CallOf(R (I::*)(Margs...))
{
    return typeid(MethodCallMessage<I, R, R (I::*)(Margs...), Margs...>);
}
template <class I, class R, class... Margs> std::type_index CallOf(R (I::*)(Margs...) const)
{
    return typeid(MethodCallMessage<I, R, R (I::*)(Margs...) const, Margs...>);
}

inline std::string TypeName(std::type_index type)
{
    return boost::core::demangle(type.name());
}

class CallBook
{
public:
    void Add(ReceivedCall call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    std::vector<ReceivedCall> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ReceivedCall> m_calls;
};

template <class... Interfaces> class RecordingRelay : public CallServingActor
{
public:
    RecordingRelay(std::string receiver, CallBook* book, std::shared_ptr<ActorRefBase> real, Interfaces*... targets)
        : m_receiver(std::move(receiver)), m_book(book), m_real(std::move(real)), m_targets(targets...)
    {
    }

    void OnReceive(std::unique_ptr<Message> message) override
    {
        auto* query = dynamic_cast<QueryBase*>(message.get());
        auto* call = dynamic_cast<MethodCallBase*>(query ? query->PeekQuestion() : message.get());
        const auto* sender = dynamic_cast<SenderBase*>(message.get());
        const std::shared_ptr<ActorRefBase> from = sender ? sender->GetSender() : nullptr;
        if (call && from && from->GetName() == FileSystemActor::FILE_SYSTEM_ACTOR_NAME)
            m_book->Add(ReceivedCall{m_receiver, std::type_index(call->GetInterface()), std::type_index(typeid(*call)),
                                     message->GetPriority(), query != nullptr});
        if (m_real)
        {
            m_real->Tell(std::move(message));
            return;
        }
        if (!query || !call || !(ServeCall<Interfaces>(query, call, std::get<Interfaces*>(m_targets)) || ...))
            UnknownMessageHandler(std::move(message));
    }

private:
    std::string m_receiver;
    CallBook* m_book;
    std::shared_ptr<ActorRefBase> m_real;
    std::tuple<Interfaces*...> m_targets;
};

class QuietDataCache : public BlockStore::CacheControl, public BlockStore::BlockStoreInvalidate
{
public:
    // CacheControl
    void Start(std::shared_ptr<ActorRefBase>, std::weak_ptr<ActorRefBase>) override {}
    BlockStore::CacheInfo GetCacheInfo() override { return {}; }
    BlockStore::CachePerformance GetCachePerformance() override { return {}; }
    void EnableCache(BlockStore::CacheResetPolicy) override {}
    void DisableCache(FlushPolicy) override {}
    void ForceFlush() override {}
    void ResizeCache() override {}
    void DropCache() override {}
    BlockStore::PruneResult PruneCache() override { return {}; }
    void OnPutLimitChanged(uint32_t) override {}
    void OnGetLimitChanged(uint32_t) override {}
    void EnableBackendWrites() override {}
    void DisableBackendWrites() override {}
    void RegisterForCacheEnabled(std::shared_ptr<EventHandlerBase<bool>>) override {}
    void DeregisterForCacheEnabled(std::shared_ptr<EventHandlerBase<bool>>) override {}
    std::set<FileId> GetDirtyObjects() override { return {}; }
    void Unpin(const FileId&) override {}
    void UnpinAll() override {}
    void ScheduleRepinAll() override {}
    uint64_t GetPinnedPages(const BlockStore::ExtendedObjectId&) override { return 0; }

    // BlockStoreInvalidate
    void Invalidate(const FileId&, BlockStore::BlockInterval, bool) override {}
    void InjectDependencyActors(std::weak_ptr<ActorRefBase>) override {}
    void AwaitAllPendingInvalidates() override {}
    void AwaitPendingInvalidates(const BlockStore::VecINodeIds&) override {}
};

class QuietLogStore : public BlockStore::LogStoreControl, public BlockStore::BlockStoreInvalidate
{
public:
    BlockStore::LogStorePerformance GetLogStorePerformance() override { return {}; }
    void FlushIoStats() override {}
    void Invalidate(const FileId&, BlockStore::BlockInterval, bool) override {}
    void InjectDependencyActors(std::weak_ptr<ActorRefBase>) override {}
    void AwaitAllPendingInvalidates() override {}
    void AwaitPendingInvalidates(const BlockStore::VecINodeIds&) override {}
};

class QuietSession : public Auth::V6::SessionInfoProvider, public Auth::UserSessionControl
{
public:
    std::shared_ptr<UserCryptoConfig> GetLoggedInUserCrypto() const override { return nullptr; }
    Auth::Principal GetLoggedInUser() const override { return {}; }
    void SharedEntryRemoved(const FileId&, std::optional<std::vector<boost::uuids::uuid>>) override {}
};

class QuietIdService : public Auth::IdService
{
public:
    std::shared_ptr<RSACryptoBase> GetAdminGroupCrypto() override { return nullptr; }
    Auth::LoginEnvironmentData GetLoginEnvironment() const override { return {}; }
};
} // namespace ClientTest
