#include "Crypto/Certificate.h"

#include <limits>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Common/Utils/StringUtils.h"
#include "Crypto/BioBox.h"
#include "Crypto/CryptoError.h"

void Smart_X509_Name::Free(X509_NAME* name)
{
    X509_NAME_free(name);
}
void Smart_X509::Free(X509* x509)
{
    X509_free(x509);
}
void Smart_EVP_PKEY::Free(EVP_PKEY* key)
{
    EVP_PKEY_free(key);
}

CertificateName::CertificateName(Smart_X509_Name::Unique name) : m_name(std::move(name)) {}

std::string CertificateName::ToString() const
{
    if (!m_name)
    {
        return {};
    }
    try
    {
        BioBox box;
        if (X509_NAME_print_ex(box.bio, m_name.get(), 0, XN_FLAG_ONELINE) < 0)
        {
            return {};
        }
        return box.ReadAllString();
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::string CertificateName::GetCommonName() const
{
    return GetEntry(NID_commonName);
}

std::string CertificateName::GetEntry(int nid) const
{
    auto it = m_entryCache.find(nid);
    if (it == m_entryCache.end())
    {
        it = m_entryCache.emplace(nid, DoGetEntry(nid)).first;
    }
    return it->second;
}

std::string CertificateName::DoGetEntry(int nid) const
{
    if (!m_name)
    {
        return {};
    }
    const int index = X509_NAME_get_index_by_NID(m_name.get(), nid, -1);
    if (index < 0)
    {
        return {};
    }
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(m_name.get(), index));
    if (data == nullptr)
    {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<size_t>(ASN1_STRING_length(data)));
}

Certificate::Certificate(Smart_X509::Unique x509)
    : m_x509(std::move(x509)), m_subject(Smart_X509_Name::Unique()), m_issuer(Smart_X509_Name::Unique())
{
    if (!m_x509)
    {
        VELOR_THROW(CryptoException("Certificate is null"));
    }
    ResetMembers();
}

std::unique_ptr<Certificate> Certificate::AttachTo(Smart_X509::RawPtr x509)
{
    if (x509 == nullptr)
    {
        return nullptr;
    }
    if (X509_up_ref(x509) != 1)
    {
        VELOR_THROW_CRYPTO("X509_up_ref failed: ");
    }
    return std::make_unique<Certificate>(Smart_X509::Unique(x509));
}

Smart_X509_Name::Unique Certificate::GetSubject(X509* x509)
{
    Smart_X509_Name::Unique name(X509_NAME_dup(X509_get_subject_name(x509)));
    if (!name)
    {
        VELOR_THROW_CRYPTO("X509_get_subject_name failed: ");
    }
    return name;
}

Smart_X509_Name::Unique Certificate::GetIssuer(X509* x509)
{
    Smart_X509_Name::Unique name(X509_NAME_dup(X509_get_issuer_name(x509)));
    if (!name)
    {
        VELOR_THROW_CRYPTO("X509_get_issuer_name failed: ");
    }
    return name;
}

void Certificate::ResetMembers()
{
    const long version = X509_get_version(m_x509.get());
    m_version = version >= 0 && version <= 2 ? static_cast<int32_t>(version) : std::numeric_limits<int32_t>::max();

    m_publicKey.reset(X509_get_pubkey(m_x509.get()));

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(m_x509.get(), EVP_sha1(), digest, &length) != 1)
    {
        VELOR_THROW_CRYPTO("X509_digest failed: ");
    }
    m_fingerprint = string2hex(std::string(reinterpret_cast<const char*>(digest), length));

    m_subject = CertificateName(GetSubject(m_x509.get()));
    m_issuer = CertificateName(GetIssuer(m_x509.get()));
}

MemRange Certificate::Serial() const
{
    const ASN1_INTEGER* serial = X509_get0_serialNumber(m_x509.get());
    if (serial == nullptr)
    {
        VELOR_THROW_CRYPTO("X509_get_serialNumber failed: ");
    }
    return MemRange(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                    static_cast<size_t>(ASN1_STRING_length(serial)));
}

std::string Certificate::ToString() const
{
    try
    {
        BioBox box;
        if (X509_print_ex(box.bio, m_x509.get(), 0, 0) != 1)
        {
            return {};
        }
        return box.ReadAllString();
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::string Certificate::Write() const
{
    BioBox box;
    if (PEM_write_bio_X509(box.bio, m_x509.get()) != 1)
    {
        VELOR_THROW_CRYPTO("PEM_write_bio_X509 failed: ");
    }
    return box.ReadAllString();
}
