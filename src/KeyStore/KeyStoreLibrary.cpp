#include "KeyStore/KeyStoreLibrary.h"

#include <mutex>

#include "Common/Exception/StartupExceptions.h"
#include "DevSupport/RaiseAction.h"
#include "KeyStore/Common/KeyStoreExceptions.h"

void InitKeyStoreLibrary()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       RegisterRaiseAction<DataCorruptedException>("DataCorruptedException",
                                                                   "Detected data corruption.");
                       RegisterRaiseAction<KeyStoreCommitException>("KeyStoreCommitException", "Commit failed!");
                   });
}
