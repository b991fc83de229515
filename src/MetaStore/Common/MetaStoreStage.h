#pragma once
// The base of every stage of a metadata store stack.
//
//   MetaStore entry ──> top stage ──next──> ... ──next──> bottom stage (adapter) ──> KeyStore
//                       <──previous──
//
// A stage holds, without owning them, the tuple key store of its stack (the MetaStore itself, so reads
// through it enter the stack from the top), the stage above (previous), the stage below (next) and the
// stack's settings. The store links them once (SetupEnvironment) and clears the links before the stages
// are released (Destroy). Create, Open, ShutDown and Close pass the call to the stage below by default; a
// stage that overrides one calls the stage below itself where its own work needs it.
//
// A stage finds the lower stages it talks to once, in Create, with FindBelow<Role>(): the nearest stage
// below it that serves the role (null when none does).
//
// readOnly: stages with bookkeeping of their own skip writing it (no time records, no backup refusal).
// The base does not read it. All calls run on the thread that drives the store; no locking.

#include <string>

#include "Common/Logger/Logger.h"

class Settings;
class TupleKeyStore;

class MetaStoreStage : public Logger
{
public:
    MetaStoreStage(const Logger* parent, const std::string& name, bool readOnly);
    virtual ~MetaStoreStage() = default;
    MetaStoreStage(const MetaStoreStage&) = delete;
    MetaStoreStage& operator=(const MetaStoreStage&) = delete;

    virtual void Create();
    virtual void Open();
    virtual void ShutDown();
    virtual void Close();

    void SetupEnvironment(TupleKeyStore* store, MetaStoreStage* previous, MetaStoreStage* next, Settings* settings);
    void Destroy();

    TupleKeyStore* GetMetaStore() const { return m_store; }
    MetaStoreStage* GetNextStage() const { return m_next; }
    MetaStoreStage* GetPreviousStage() const { return m_previous; }
    // The top stage of the stack (this stage when it is the top).
    MetaStoreStage* GetFirstStage();
    Settings* GetSettings() const { return m_settings; }
    bool IsReadOnly() const { return m_readOnly; }
    const Logger& GetLogger() const { return *this; }

    // The nearest stage below this one that serves Role.
    template <class Role> Role* FindBelow() const
    {
        for (MetaStoreStage* stage = m_next; stage; stage = stage->m_next)
            if (auto* role = dynamic_cast<Role*>(stage))
                return role;
        return nullptr;
    }
    // The nearest stage from the top of the stack down that serves Role.
    template <class Role> Role* FindFromTop()
    {
        for (MetaStoreStage* stage = GetFirstStage(); stage; stage = stage->m_next)
            if (auto* role = dynamic_cast<Role*>(stage))
                return role;
        return nullptr;
    }

protected:
    TupleKeyStore* m_store = nullptr;
    MetaStoreStage* m_previous = nullptr;
    MetaStoreStage* m_next = nullptr;
    Settings* m_settings = nullptr;
    const bool m_readOnly;
};
