#pragma once
// Key recovery for web-service logins. The account web service keeps a member's keys encrypted along a
// chain, which the client opens with what the user or service account knows:
//
//   password --PBKDF2-SHA512--> password key --AES unwrap--> user key
//   token secret -----------------------------AES unwrap--> account key
//   user/account key --AES-256-GCM [IV16|cipher|tag16]--> member private key (PKCS#8 DER)
//   member private key --RSA blocks--> invitation private key --RSA--> workspace common key
//
// Stateless static functions; every secret taken or returned is a SecureString.

#include <memory>
#include <string>

#include "Crypto/SecureString.h"

class RSACryptoHelper;

class WebCryptoHelper
{
public:
    static SecureString GetPasswordKey(const SecureString& password, const std::string& salt, int32_t iterations);
    static SecureString DecryptUserKey(const std::string& wrappedUserKey, const SecureString& password,
                                       const std::string& saltBase64, int32_t iterations);
    // As DecryptUserKey; a cryptographic failure becomes WrongCredentialsException.
    static SecureString DecryptUserKeyGuarded(const std::string& wrappedUserKey, const SecureString& password,
                                              const std::string& saltBase64, int32_t iterations);
    static SecureString DecryptServiceAccountKey(const std::string& wrappedAccountKey,
                                                 const SecureString& serviceSecretBase64);
    // As DecryptServiceAccountKey; a cryptographic failure becomes WrongCredentialsException.
    static SecureString DecryptServiceAccountKeyGuarded(const std::string& wrappedAccountKey,
                                                        const SecureString& serviceSecretBase64);
    static SecureString GetDecryptedMemberPrivateKeyPem(const std::string& ePrivateKeyByUserKey,
                                                        const SecureString& key);
    static SecureString DecryptWsCommonKey(const std::string& eWorkspaceCommonKeyByInvitationKey,
                                           const std::string& eInvitationPrivateKeyByMemberKey,
                                           const SecureString& memberPrivateKeyPem);
    static SecureString DecryptPrivateKeyPem(const std::string& encryptedPrivateKey,
                                             const std::shared_ptr<RSACryptoHelper>& crypto);
    // RFC 7468 text of an unencrypted PKCS#8 private key; no line feed after the end line.
    static SecureString ToPem(const SecureString& der);
};
