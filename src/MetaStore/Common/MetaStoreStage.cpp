#include "MetaStore/Common/MetaStoreStage.h"

MetaStoreStage::MetaStoreStage(const Logger* parent, const std::string& name, bool readOnly)
    : Logger(*parent, name), m_readOnly(readOnly)
{
}

void MetaStoreStage::Create()
{
    if (m_next)
        m_next->Create();
}

void MetaStoreStage::Open()
{
    if (m_next)
        m_next->Open();
}

void MetaStoreStage::ShutDown()
{
    if (m_next)
        m_next->ShutDown();
}

void MetaStoreStage::Close()
{
    if (m_next)
        m_next->Close();
}

void MetaStoreStage::SetupEnvironment(TupleKeyStore* store, MetaStoreStage* previous, MetaStoreStage* next,
                                      Settings* settings)
{
    m_store = store;
    m_previous = previous;
    m_next = next;
    m_settings = settings;
}

void MetaStoreStage::Destroy()
{
    m_store = nullptr;
    m_previous = nullptr;
    m_next = nullptr;
    m_settings = nullptr;
}

MetaStoreStage* MetaStoreStage::GetFirstStage()
{
    MetaStoreStage* stage = this;
    while (stage->m_previous)
        stage = stage->m_previous;
    return stage;
}
