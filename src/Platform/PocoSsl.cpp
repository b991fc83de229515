#include "Platform/PocoSsl.h"

#include <mutex>

#include <Poco/Net/Context.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/PrivateKeyPassphraseHandler.h>
#include <Poco/Net/SSLManager.h>

#include "Platform/CaCertificates.h"
#include "Platform/DefaultLogger.h"

namespace
{

std::mutex g_initMutex;
bool g_initialized = false;

} // namespace

Poco::AutoPtr<Poco::Net::Context> MakeClientContext(const std::string& anchorBundle, const std::string& extraBundle)
{
    Poco::AutoPtr<Poco::Net::Context> context(new Poco::Net::Context(Poco::Net::Context::TLSV1_CLIENT_USE, "", "", "",
                                                                     Poco::Net::Context::VERIFY_RELAXED, 9, false,
                                                                     "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH"));
    LoadCACertificatesFrom(context->sslContext(), anchorBundle, extraBundle);
    return context;
}

void InitializePocoSsl()
{
    // A mutex with a flag instead of std::call_once: a throwing first call must leave the work to a later one.
    std::lock_guard lock(g_initMutex);
    if (g_initialized)
        return;
    LOG_INFO(PlatformDetail::DefaultLogger(), "Initializing SSL");
    auto context = MakeClientContext(CaCertificates::SYSTEM_BUNDLE, CaCertificates::GetExtraBundle());
    Poco::Net::SSLManager::instance().initializeClient(nullptr, nullptr, context);
    g_initialized = true;
}
