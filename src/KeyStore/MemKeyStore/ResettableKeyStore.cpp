#include "KeyStore/MemKeyStore/ResettableKeyStore.h"

#include "KeyStore/MemKeyStore/TerminatingKeyStore.h"

ResettableKeyStore::ResettableKeyStore(Factory factory)
    : m_factory(std::move(factory)),
      m_store(std::make_shared<TerminatingKeyStore>(m_factory(PersistentKeyStore::ResourcePolicy::Reuse)))
{
}

ResettableKeyStore::~ResettableKeyStore() = default;

void ResettableKeyStore::Reset()
{
    m_store.reset();
    m_store = std::make_shared<TerminatingKeyStore>(m_factory(PersistentKeyStore::ResourcePolicy::Recreate));
    m_store->SetTerminationPolicy(m_terminationPolicy);
    OnReset();
}

void ResettableKeyStore::SetTerminationPolicy(TerminationPolicy* policy)
{
    m_terminationPolicy = policy;
    if (m_store)
        m_store->SetTerminationPolicy(policy);
}
