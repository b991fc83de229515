#include "Platform/CaCertificates.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "Platform/DefaultLogger.h"

namespace
{

constexpr const char* ANCHOR_SOURCE = "certificate chain anchor";
constexpr const char* KEYCHAIN_SOURCE = "default keychain";

std::mutex g_extraMutex;
std::string g_extraBundle;

struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Reads every certificate of a PEM file; blocks that do not decode are skipped.
bool ReadBundle(const std::string& path, std::vector<X509Ptr>& certificates, int& error)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
    {
        error = errno;
        return false;
    }
    for (;;)
    {
        X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
        if (certificate)
        {
            certificates.emplace_back(certificate);
            continue;
        }
        const unsigned long code = ERR_peek_last_error();
        // End of the file ends the loop; a damaged block is skipped and reading goes on.
        if (ERR_GET_REASON(code) == PEM_R_NO_START_LINE || std::feof(file) || code == 0)
            break;
        ERR_clear_error();
    }
    ERR_clear_error();
    std::fclose(file);
    return true;
}

void LoadCertificates(SSL_CTX* context, std::vector<X509Ptr>& certificates, const char* source)
{
    const Logger& logger = PlatformDetail::DefaultLogger();
    if (certificates.empty())
    {
        LOG_WARNING(logger, "Attempted to load certificates with empty certificate array");
        return;
    }
    LOG_INFO(logger, "Reading ", certificates.size(), " certificates from the ", source);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (auto& certificate : certificates)
    {
        if (X509_STORE_add_cert(store, certificate.get()) != 1)
        {
            const unsigned long code = ERR_get_error();
            char text[256];
            ERR_error_string_n(code, text, sizeof(text));
            LOG_ERROR(logger, "Failed to add certificate from the ", source, " with an error: ", text, " (", code, ")");
        }
    }
    ERR_clear_error();
}

} // namespace

void CaCertificates::SetExtraBundle(const std::string& path)
{
    std::lock_guard lock(g_extraMutex);
    g_extraBundle = path;
}

std::string CaCertificates::GetExtraBundle()
{
    std::lock_guard lock(g_extraMutex);
    return g_extraBundle;
}

void LoadCACertificatesFrom(SSL_CTX* context, const std::string& anchorBundle, const std::string& extraBundle)
{
    const Logger& logger = PlatformDetail::DefaultLogger();
    {
        std::vector<X509Ptr> anchors;
        int error = 0;
        if (!ReadBundle(anchorBundle, anchors, error))
            LOG_ERROR(logger, "Failed to read ", ANCHOR_SOURCE, " with an error: ", error);
        else
            LoadCertificates(context, anchors, ANCHOR_SOURCE);
    }
    if (extraBundle.empty())
        return;
    std::vector<X509Ptr> extra;
    int error = 0;
    if (!ReadBundle(extraBundle, extra, error))
        LOG_ERROR(logger, "Failed to read the ", KEYCHAIN_SOURCE, " with an error: ", error);
    else
        LoadCertificates(context, extra, KEYCHAIN_SOURCE);
}

void loadCACertificates(SSL_CTX* context)
{
    LoadCACertificatesFrom(context, CaCertificates::SYSTEM_BUNDLE, CaCertificates::GetExtraBundle());
}
