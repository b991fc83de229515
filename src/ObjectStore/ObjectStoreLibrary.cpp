#include "ObjectStore/ObjectStoreLibrary.h"

#include <mutex>

#include "Common/Logger/LoggersConfiguration.h"
#include "DevSupport/RaiseAction.h"
#include "ObjectStore/Azure/AzureLowLevelHelper.h"
#include "ObjectStore/ObjectStoreExceptions.h"

void InitObjectStoreLibrary()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            RegisterRaiseAction<ObjectStoreInjectedException>("ObjectStoreInjectedException", "Injected failure!");
            RegisterRaiseAction<ObjectStoreAccessDeniedException>("ObjectStoreAccessDeniedException", "Access denied!");
            RegisterRaiseAction<ObjectNotFoundException>("ObjectNotFoundException", "Object not found!");
            RegisterRaiseAction<ExpiredPresignedUrlException>("ExpiredPresignedUrlException",
                                                              "Access Denied - Request has expired");
            LoggersConfiguration::RegisterLevelHook("Azure", &AzureLowLevelHelper::EnableLogging);
        });
}
