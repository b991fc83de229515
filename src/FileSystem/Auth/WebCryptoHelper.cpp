#include "FileSystem/Auth/WebCryptoHelper.h"

#include <openssl/crypto.h>

#include "Common/Encoding/Base64.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/AESCipherUtils.h"
#include "Crypto/CryptoException.h"
#include "Crypto/CryptoHash.h"
#include "Crypto/RSACryptoHelper.h"
#include "Crypto/SecureBase64.h"

namespace
{
SecureString Secure(std::string&& plain)
{
    SecureString secure(plain.data(), plain.size());
    OPENSSL_cleanse(plain.data(), plain.size());
    return secure;
}

SecureString UnwrapKey(const SecureString& kek, const std::string& wrappedBase64)
{
    SecureString key = AESCipherUtils::AesUnwrap(kek, FromBase64(wrappedBase64));
    if (key.size() != 32)
        throw CryptoException("AES_unwrap_key failed: unexpected key length");
    return key;
}
} // namespace

SecureString WebCryptoHelper::GetPasswordKey(const SecureString& password, const std::string& salt, int32_t iterations)
{
    return Pbkdf2(CryptoHash::Sha512()).Digest(password, salt, iterations, 32);
}

SecureString WebCryptoHelper::DecryptUserKey(const std::string& wrappedUserKey, const SecureString& password,
                                             const std::string& saltBase64, int32_t iterations)
{
    const SecureString passwordKey = GetPasswordKey(password, FromBase64(saltBase64), iterations);
    return UnwrapKey(passwordKey, wrappedUserKey);
}

SecureString WebCryptoHelper::DecryptUserKeyGuarded(const std::string& wrappedUserKey, const SecureString& password,
                                                    const std::string& saltBase64, int32_t iterations)
{
    try
    {
        return DecryptUserKey(wrappedUserKey, password, saltBase64, iterations);
    }
    catch (const CryptoException&)
    {
        VELOR_THROW(WrongCredentialsException());
    }
}

SecureString WebCryptoHelper::DecryptServiceAccountKey(const std::string& wrappedAccountKey,
                                                       const SecureString& serviceSecretBase64)
{
    const SecureString kek = SecureFromBase64(std::string_view(serviceSecretBase64.data(), serviceSecretBase64.size()));
    return UnwrapKey(kek, wrappedAccountKey);
}

SecureString WebCryptoHelper::DecryptServiceAccountKeyGuarded(const std::string& wrappedAccountKey,
                                                              const SecureString& serviceSecretBase64)
{
    try
    {
        return DecryptServiceAccountKey(wrappedAccountKey, serviceSecretBase64);
    }
    catch (const CryptoException&)
    {
        VELOR_THROW(WrongCredentialsException());
    }
}

SecureString WebCryptoHelper::GetDecryptedMemberPrivateKeyPem(const std::string& ePrivateKeyByUserKey,
                                                              const SecureString& key)
{
    const SecureString der = AESCipherUtils::DecryptGcm256(key, FromBase64(ePrivateKeyByUserKey), 16, 16);
    return ToPem(der);
}

SecureString WebCryptoHelper::DecryptWsCommonKey(const std::string& eWorkspaceCommonKeyByInvitationKey,
                                                 const std::string& eInvitationPrivateKeyByMemberKey,
                                                 const SecureString& memberPrivateKeyPem)
{
    std::shared_ptr<RSACryptoHelper> member =
        RSACryptoHelper::CreateFromPrivate(ToPlainString(memberPrivateKeyPem), VolmarkV7);
    const SecureString invitationPem = DecryptPrivateKeyPem(eInvitationPrivateKeyByMemberKey, member);
    const auto invitation = RSACryptoHelper::CreateFromPrivate(ToPlainString(invitationPem), VolmarkV7);
    return Secure(invitation->Decrypt(eWorkspaceCommonKeyByInvitationKey));
}

SecureString WebCryptoHelper::DecryptPrivateKeyPem(const std::string& encryptedPrivateKey,
                                                   const std::shared_ptr<RSACryptoHelper>& crypto)
{
    return ToPem(Secure(crypto->DecryptBlocked(encryptedPrivateKey)));
}

SecureString WebCryptoHelper::ToPem(const SecureString& der)
{
    std::string body = ToBase64(std::string_view(der.data(), der.size()));
    SecureString pem = ToSecureString("-----BEGIN PRIVATE KEY-----\n");
    pem.append(body.data(), body.size());
    pem += ToSecureString("\n-----END PRIVATE KEY-----");
    OPENSSL_cleanse(body.data(), body.size());
    return pem;
}
