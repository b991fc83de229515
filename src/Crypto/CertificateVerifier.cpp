#include "Crypto/CertificateVerifier.h"

#include <mutex>
#include <sstream>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Deduplicator.h"
#include "Common/Utils/Singleton.h"
#include "Common/Utils/StringUtils.h"
#include "Crypto/Certificate.h"
#include "Crypto/CryptoError.h"

namespace
{

const Logger& DefaultLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

// The history of recent summary lines shared by every verifier of the process.
struct VerificationHistory
{
    std::mutex mutex;
    Deduplicator lines{10};

    bool Insert(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.Insert(line);
    }
};

VerificationHistory& History()
{
    static VerificationHistory history;
    return history;
}

bool IsIpAddress(const std::string& name)
{
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(name.c_str());
    if (ip == nullptr)
    {
        return false;
    }
    ASN1_OCTET_STRING_free(ip);
    return true;
}

} // namespace

bool VerifyCommonName::Verify(const Certificate& certificate) const
{
    if (expectedName.empty())
    {
        return false;
    }
    X509* x509 = certificate.GetX509();
    if (IsIpAddress(expectedName))
    {
        return X509_check_ip_asc(x509, expectedName.c_str(), 0) == 1;
    }
    // OpenSSL's RFC 6125 matcher: DNS subject alternative names first, the common name
    // only without any; a wildcard only as the complete leftmost label.
    const unsigned int flags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
    return X509_check_host(x509, expectedName.data(), expectedName.size(), flags, nullptr) == 1;
}

std::string VerifyCommonName::Description() const
{
    return "Verify that the common name matches " + expectedName;
}

VerifyParameters MakeOutgoingVerifyParams(const std::string& expectedPeerName)
{
    if (expectedPeerName.empty())
    {
        VELOR_THROW(InvalidArgumentException("An expected peer name is required to verify a TLS peer"));
    }
    VerifyParameters parameters = MakeOutgoingVerifyParamsWithoutNameCheck();
    parameters.handlers.push_back(std::make_shared<VerifyCommonName>(expectedPeerName));
    return parameters;
}

VerifyParameters MakeOutgoingVerifyParamsWithoutNameCheck()
{
    VerifyParameters parameters;
    parameters.caCertificates = GetCertificateAuthorityList();
    return parameters;
}

CertificateVerifier::CertificateVerifier(const std::string& loggerName, std::string peerName,
                                         VerifyParameters parameters)
    : m_logger(loggerName), m_peerName(std::move(peerName)), m_parameters(std::move(parameters))
{
}

bool CertificateVerifier::Verify(X509_STORE_CTX* storeContext, bool preverified) const
{
    try
    {
        return DoVerify(storeContext, preverified);
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(DefaultLogger(), "InternalErrorException: ", GetExceptionInnerWhat(e));
        const std::string message = GetExceptionMessage(std::current_exception(), "*** ", ExceptionDetails::Detailed);
        LOG_FATAL(m_logger, "Exception thrown during verification callback for ", m_peerName, ": ", message);
    }
    catch (...)
    {
        const std::string message = GetExceptionMessage(std::current_exception(), "*** ", ExceptionDetails::Detailed);
        LOG_FATAL(m_logger, "Exception thrown during verification callback for ", m_peerName, ": ", message);
    }
    return false;
}

bool CertificateVerifier::DoVerify(X509_STORE_CTX* storeContext, bool preverified) const
{
    const int errorCode = X509_STORE_CTX_get_error(storeContext);
    const std::unique_ptr<Certificate> certificate = Certificate::AttachTo(X509_STORE_CTX_get0_cert(storeContext));

    if (!certificate)
    {
        const bool accept = m_parameters.acceptNoCertificate || m_parameters.acceptEverything;
        LogVerification(accept ? LogLevel::Info : LogLevel::Error, "No certificate", nullptr, errorCode,
                        CertDetails::Summary);
        return accept;
    }
    if (m_parameters.acceptEverything)
    {
        LogVerification(LogLevel::Info, "Skipping verification", certificate.get(), errorCode, CertDetails::Summary);
        return true;
    }
    if (!preverified && errorCode != X509_V_OK)
    {
        LogVerification(LogLevel::Error, "Failing with a preverified error", certificate.get(), errorCode,
                        CertDetails::Full);
        return false;
    }
    for (const auto& handler : m_parameters.handlers)
    {
        if (handler && !handler->Verify(*certificate))
        {
            LogVerification(LogLevel::Error, "Failed: " + handler->Description(), certificate.get(), errorCode,
                            CertDetails::Full);
            return false;
        }
    }
    LogVerification(LogLevel::Info, "Certificate verified", certificate.get(), errorCode, CertDetails::Summary);
    return true;
}

void CertificateVerifier::LogVerification(LogLevel level, const std::string& message, const Certificate* certificate,
                                          int errorCode, CertDetails details) const
{
    std::ostringstream line;
    line << message << " for " << m_peerName;
    if (certificate != nullptr)
    {
        const MemRange serial = certificate->Serial();
        line << " Subject=[" << certificate->Subject().ToString() << "]"
             << " Serial=" << ToHexString(serial.Data(), serial.Size());
    }
    line << " acceptEverything=" << (m_parameters.acceptEverything ? 1 : 0)
         << " acceptNoCertificate=" << (m_parameters.acceptNoCertificate ? 1 : 0) << " preVerify: " << errorCode << " "
         << GetCertVerifyErrorString(errorCode);
    const std::string summary = line.str();

    if (!History().Insert(summary))
    {
        return;
    }
    if (!m_logger.IsEnabled(level))
    {
        return;
    }
    m_logger.LogUnconditional(level, summary);
    if (details == CertDetails::Full && certificate != nullptr)
    {
        m_logger.LogUnconditional(level, certificate->ToString());
        m_logger.LogUnconditional(level, certificate->Write());
    }
}
