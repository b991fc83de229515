#include "BlockStore/Cache/TransactionScope.h"

#include "BlockStore/Cache/CacheTransaction.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"

namespace BlockStore
{

TransactionScope::TransactionScope(CacheTransactionBase& transaction)
    : m_transaction(transaction), m_exceptions(std::uncaught_exceptions())
{
    m_transaction.BeginTransaction();
}

TransactionScope::~TransactionScope()
{
    if (m_done)
        return;
    try
    {
        Rollback();
    }
    catch (...)
    {
        // A destructor never throws; the rollback only drops memory.
    }
}

void TransactionScope::Commit()
{
    VELOR_PROFILE_FUNCTION();
    m_transaction.CommitTransaction();
    m_done = true;
}

void TransactionScope::Rollback()
{
    VELOR_PROFILE_FUNCTION();
    m_done = true;
    m_transaction.RollbackTransaction();
    LOG_WARNING(Singleton<Logging>::Instance().GetRootLogger(), "Cache transaction aborted",
                std::uncaught_exceptions() > m_exceptions ? " due to an unhandled exception." : ".");
}

} // namespace BlockStore
