#pragma once
// A read-only view of one X.509 certificate held by OpenSSL, and of its names.
//
// Certificate owns one reference to an X509 object and computes, at construction:
// the version field (0..2 as stored, anything else 2147483647), the subject public
// key, the SHA-1 fingerprint of the DER form (40 upper-case hex digits), and private
// copies of the subject and issuer names. It neither parses texts nor checks
// signatures, chains or dates: the TLS library does that during verification.
//
// CertificateName owns a copy of one distinguished name and caches the entries it
// was asked for (per NID). Entries are the raw bytes of the first entry with that
// NID, unconverted.
//
// Neither class locks: a certificate belongs to one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Common/Buffers/Range.h"
#include "Crypto/CryptoException.h"

typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;
typedef struct evp_pkey_st EVP_PKEY;

// Deleter of an OpenSSL object: calls the free function given as template argument.
template <class T, void (*Free)(T*)> struct DeleteHelper
{
    void operator()(T* p) const
    {
        if (p != nullptr)
        {
            Free(p);
        }
    }
};

namespace Smart_X509_Name
{
void Free(X509_NAME* name);
using Unique = std::unique_ptr<X509_NAME, DeleteHelper<X509_NAME, &Free>>;
} // namespace Smart_X509_Name

namespace Smart_X509
{
void Free(X509* x509);
using Unique = std::unique_ptr<X509, DeleteHelper<X509, &Free>>;
using RawPtr = X509*;
} // namespace Smart_X509

namespace Smart_EVP_PKEY
{
void Free(EVP_PKEY* key);
using Unique = std::unique_ptr<EVP_PKEY, DeleteHelper<EVP_PKEY, &Free>>;
} // namespace Smart_EVP_PKEY

class CertificateName
{
public:
    explicit CertificateName(Smart_X509_Name::Unique name);

    // The name on one line (OpenSSL's XN_FLAG_ONELINE); empty when printing fails.
    std::string ToString() const;
    // The first commonName entry (NID 13), raw bytes; empty when there is none.
    std::string GetCommonName() const;
    std::string GetEntry(int nid) const;
    size_t CachedEntryCount() const { return m_entryCache.size(); }

private:
    std::string DoGetEntry(int nid) const;

    Smart_X509_Name::Unique m_name;
    mutable std::unordered_map<int, std::string> m_entryCache;
};

class Certificate
{
public:
    // Takes ownership of the reference.
    explicit Certificate(Smart_X509::Unique x509);
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    // A new Certificate over its own new reference (X509_up_ref); null for null.
    static std::unique_ptr<Certificate> AttachTo(Smart_X509::RawPtr x509);

    const CertificateName& Subject() const { return m_subject; }
    const CertificateName& Issuer() const { return m_issuer; }
    // The serial number's content octets (big-endian magnitude), valid while this lives.
    MemRange Serial() const;
    // OpenSSL's multi-line text dump; empty when printing fails.
    std::string ToString() const;
    // PEM text.
    std::string Write() const;

    int32_t GetVersion() const { return m_version; }
    const std::string& GetFingerprint() const { return m_fingerprint; }
    EVP_PKEY* GetPublicKey() const { return m_publicKey.get(); }
    X509* GetX509() const { return m_x509.get(); }

private:
    void ResetMembers();
    static Smart_X509_Name::Unique GetSubject(X509* x509);
    static Smart_X509_Name::Unique GetIssuer(X509* x509);

    Smart_X509::Unique m_x509;
    int32_t m_version = 0;
    Smart_EVP_PKEY::Unique m_publicKey;
    std::string m_fingerprint;
    CertificateName m_subject;
    CertificateName m_issuer;
};
