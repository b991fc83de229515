#include "BlockStore/Common/AwaitableBlockRangeGuard.h"

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace BlockStore
{
namespace
{
const Logger& RootLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}
} // namespace

AwaitableBlockRangeGuard::AwaitableBlockRangeGuard(CacheLockManager* manager, const ExtendedObjectId& id,
                                                   const BlockInterval& range)
    : m_guard(manager, id, range)
{
    LOG_DEBUG(RootLogger(), "[", static_cast<const void*>(manager), "][", static_cast<const void*>(this),
              "] LOCKED block range id=", id, ", range=(", range.begin, ", ", range.end, ")");
}

AwaitableBlockRangeGuard::~AwaitableBlockRangeGuard()
{
    try
    {
        LOG_DEBUG(RootLogger(), "[", static_cast<const void*>(this), "] UNLOCKING block range");
    }
    catch (...)
    {
    }
}

} // namespace BlockStore
