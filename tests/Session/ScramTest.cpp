// SCRAM: the key chain over a parameterised digest against the published SCRAM exchanges (SHA-1 and
// SHA-256), the hub's SHA-512 variant against Python's hashlib/hmac in the same run, the bounds and
// refusals of the client authentication context, and Quil proofs checked by the openssl tool.

#include <fstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "Common/Encoding/Base64.h"
#include "Crypto/CryptoException.h"
#include "Session/Authentication/ClientAuthContext.h"
#include "Session/Authentication/ScramHelper.h"
#include "Session/SessionExceptions.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

// The failing random source goes through the engine-era method table, deprecated but still served.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{
struct StandardVector
{
    const char* name;
    CryptoHash hash;
    std::string clientNonce;
    std::string serverFirst; // "r=...,s=...,i=..."
    std::string saltBase64;
    int iterations;
    std::string clientFinalWithoutProof;
    std::string proofBase64;
    std::string serverSignatureBase64;
};

// The exchanges of RFC 5802 section 5 and RFC 7677 section 3 (user "user", password "pencil").
std::vector<StandardVector> StandardVectors()
{
    const std::string nonce1 = "fyko+d2lbbFgONRv9qkxdawL";
    const std::string full1 = nonce1 + "3rfcNHYJY1ZVvWVs7j";
    const std::string nonce256 = "rOprNGfwEbeRWgbNEkqO";
    const std::string full256 = nonce256 + "%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
    return {
        {"SHA-1", CryptoHash("SHA1", EVP_sha1(), 20), nonce1, "r=" + full1 + ",s=QSXCR+Q6sek8bf92,i=4096",
         "QSXCR+Q6sek8bf92", 4096, "c=biws,r=" + full1, "v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=", "rmF9pqV8S7suAoZWja4dJRkFsKQ="},
        {"SHA-256", CryptoHash::Sha256(), nonce256, "r=" + full256 + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
         "W22ZaJ0SNY7soEsUEjb6gQ==", 4096, "c=biws,r=" + full256,
         "dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=", "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
    };
}

TEST(ScramCore, ReproducesTheStandardExchanges)
{
    for (const auto& v : StandardVectors())
    {
        SCOPED_TRACE(v.name);
        const ScramCore core(v.hash);
        const std::string authMessage =
            "n=user,r=" + v.clientNonce + "," + v.serverFirst + "," + v.clientFinalWithoutProof;
        const SecureString salted =
            core.SaltedPassword(ToSecureString("pencil"), FromBase64(v.saltBase64), v.iterations);
        const SecureString clientKey = core.ClientKey(salted);
        const SecureString proof = core.Signature(core.StoredKey(clientKey), authMessage) ^ clientKey;
        EXPECT_EQ(ToBase64SingleLine(ToPlainString(proof)), v.proofBase64);
        const SecureString serverSignature = core.Signature(core.ServerKey(salted), authMessage);
        EXPECT_EQ(ToBase64SingleLine(ToPlainString(serverSignature)), v.serverSignatureBase64);
    }
}

TEST(ScramHelper, Sha512ChainMatchesPython)
{
    // Raw bytes with commas and zero bytes in name, nonces and salt; Python computes the same chain.
    const SecureString password = ToSecureString("p\xC3\xA4ss,word");
    const AuthInitParams init{"us,er", HexBytes("00 2C 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D FF")};
    const std::string nonce = init.clientNonce + HexBytes("2C 2C 00 10");
    const AuthChallengeParams::Scram scram{HexBytes("73 61 2C 00 74"), 15000};

    const SecureString clientKey = ScramHelper::CalculateClientKey(password, scram.salt, 15000);
    const SecureString storedKey = ScramHelper::CalculateStoredKey(clientKey);
    EXPECT_EQ(storedKey, ScramHelper::CalculateStoredKey(password, scram.salt, 15000));
    const SecureString proof =
        ScramHelper::CalculateProof(ScramHelper::CalculateClientSignature(storedKey, init, scram, nonce), clientKey);
    ASSERT_EQ(proof.size(), 64u);

    const std::string script = "import hashlib,hmac,binascii as b\n"
                               "h=lambda x:b.unhexlify(x)\n"
                               "pw=h('" +
                               ToHex(ToPlainString(password)) +
                               "'.replace(' ',''))\n"
                               "salt=h('" +
                               ToHex(scram.salt) +
                               "'.replace(' ',''))\n"
                               "user=h('" +
                               ToHex(init.userName) +
                               "'.replace(' ',''))\n"
                               "cn=h('" +
                               ToHex(init.clientNonce) +
                               "'.replace(' ',''))\n"
                               "n=h('" +
                               ToHex(nonce) +
                               "'.replace(' ',''))\n"
                               "sp=hashlib.pbkdf2_hmac('sha512',pw,salt,15000)\n"
                               "ck=hmac.new(sp,b'Client Key',hashlib.sha512).digest()\n"
                               "sk=hashlib.sha512(ck).digest()\n"
                               "am=b','.join([user,cn,n,salt,b'15000',n])\n"
                               "sig=hmac.new(sk,am,hashlib.sha512).digest()\n"
                               "print(b.hexlify(sk).decode(), b.hexlify(bytes(x^y for x,y in zip(sig,ck))).decode())\n";
    TempDir dir;
    std::ofstream(dir.File("chain.py")) << script;
    const auto r = RunShell("python3 " + dir.File("chain.py"));
    ASSERT_EQ(r.status, 0) << r.output;
    auto lower = [](std::string s)
    {
        std::string out;
        for (char c : s)
            if (c != ' ')
                out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return out;
    };
    EXPECT_EQ(r.output, lower(ToHex(ToPlainString(storedKey))) + " " + lower(ToHex(ToPlainString(proof))) + "\n");
}

TEST(ScramHelper, IterationBounds)
{
    const SecureString password = ToSecureString("pw");
    for (int accepted : {15000})
        EXPECT_EQ(ScramHelper::CalculateClientKey(password, "salt", accepted).size(), 64u);
    for (int refused : {14999, 2100001, 0, -1, static_cast<int>(4294967295u)})
        EXPECT_EQ(ThrownMessage([&] { ScramHelper::CalculateClientKey(password, "salt", refused); }),
                  "Unacceptable iterations.")
            << refused;
    EXPECT_EQ(ThrownMessage([&] { ScramHelper::GenerateScramUserParams(password, 14999); }),
              "Unacceptable iterations.");
    EXPECT_NO_THROW(ScramHelper::CheckIterations(2100000));
}

TEST(ScramHelper, UserParamsProofAndNonces)
{
    const SecureString password = ToSecureString("secret");
    const ScramUserParams params = ScramHelper::GenerateScramUserParams(password, 15000);
    EXPECT_EQ(params.salt.size(), 16u);
    EXPECT_EQ(params.iterations, 15000u);
    EXPECT_EQ(params.storedKey, ScramHelper::CalculateStoredKey(password, params.salt, 15000));

    EXPECT_EQ(ToHex(ToPlainString(ScramHelper::CalculateProof(ToSecureString(HexBytes("01 02 03")),
                                                              ToSecureString(HexBytes("10 20 30 40 50"))))),
              "11 22 33 40 50");
    EXPECT_EQ(ScramHelper::GenerateNonce(0), "");
    EXPECT_EQ(ScramHelper::GenerateNonce(16).size(), 16u);
    EXPECT_NE(ScramHelper::GenerateNonce(16), ScramHelper::GenerateNonce(16));

    const std::string message =
        ScramHelper::AuthMessage(AuthInitParams{"u", "c"}, AuthChallengeParams::Scram{"s,", 15000}, "cn");
    EXPECT_EQ(message, "u,c,cn,s,,15000,cn");
}

// A random source that always fails, installed for one scope.
class FailingRandom
{
public:
    FailingRandom()
    {
        m_method.bytes = [](unsigned char*, int) { return 0; };
        m_method.status = [] { return 1; };
        RAND_set_rand_method(&m_method);
    }
    ~FailingRandom() { RAND_set_rand_method(nullptr); }

private:
    RAND_METHOD m_method{};
};

TEST(ScramHelper, RandomFailureThrows)
{
    FailingRandom failing;
    EXPECT_EQ(ThrownMessage([] { ScramHelper::RandomBytes(16); }).rfind("RAND_bytes failed: ", 0), 0u);
    EXPECT_THROW(AuthHelper::CreateClientContext("alice", ToSecureString("pw")), CryptoException);
    EXPECT_EQ(ScramHelper::RandomBytes(0), "") << "nothing to draw";
}

AuthChallengeParams ChallengeFor(const ClientAuthContext& context, std::vector<AuthChallengeParams::Scram> scram = {})
{
    AuthChallengeParams challenge;
    challenge.loginKind = "SCRAM";
    challenge.nonce = context.GetClientNonce() + "hub-part";
    challenge.scram = std::move(scram);
    return challenge;
}

TEST(ClientAuthContext, ChallengeChecks)
{
    auto context = AuthHelper::CreateClientContext("alice", ToSecureString("pw"));
    const std::string clientNonce = context->GenerateAuthInit().clientNonce;
    ASSERT_EQ(clientNonce.size(), 16u);
    EXPECT_EQ(context->GenerateAuthInit().userName, "alice");

    struct Case
    {
        const char* name;
        std::string nonce;
        std::vector<AuthChallengeParams::Scram> scram;
        std::string error;
    };
    std::string flipped = clientNonce;
    flipped[5] = static_cast<char>(flipped[5] ^ 1);
    const std::vector<Case> cases = {
        {"equal to the client nonce", clientNonce, {}, NOTHING_THROWN},
        {"one byte short", clientNonce.substr(0, 15), {}, "Unacceptable nonce."},
        {"empty", "", {}, "Unacceptable nonce."},
        {"differs inside", flipped + "x", {}, "Unacceptable nonce."},
        {"two entries at the maximum", clientNonce, {{"a", 2100000}, {"b", 2100000}}, NOTHING_THROWN},
        {"rounds above the sum",
         clientNonce,
         {{"a", 2100000}, {"b", 2100000}, {"c", 15000}},
         "Unacceptable iterations."},
        {"one entry out of bounds", clientNonce, {{"a", 15000}, {"b", 4294967295u}}, "Unacceptable iterations."},
    };
    for (const auto& c : cases)
    {
        AuthChallengeParams challenge;
        challenge.nonce = c.nonce;
        challenge.scram = c.scram;
        EXPECT_EQ(ThrownMessage([&] { context->SetAuthChallenge(challenge); }), c.error) << c.name;
    }
    // The refused challenges left the last accepted one (two maximal entries) in place; replace it with
    // one without entries: the proof carries only the nonce.
    context->SetAuthChallenge(ChallengeFor(*context));
    const AuthProofParams proof = context->GenerateAuthProof();
    EXPECT_EQ(proof.nonce, clientNonce + "hub-part");
    EXPECT_TRUE(proof.scramProofs.empty());
    EXPECT_TRUE(proof.quilProofs.empty());

    auto fresh = AuthHelper::CreateClientContext("bob", ToSecureString("pw"));
    EXPECT_NE(fresh->GenerateAuthInit().clientNonce, clientNonce);
    EXPECT_THROW(fresh->GenerateAuthProof(), InvalidStateException);
}

TEST(ClientAuthContext, ScramProofsFollowTheChallengeOrder)
{
    auto context = AuthHelper::CreateClientContext("alice", ToSecureString("pw"));
    const std::vector<AuthChallengeParams::Scram> entries = {{"salt-1", 15000}, {"salt-2", 15001}};
    const AuthChallengeParams challenge = ChallengeFor(*context, entries);
    context->SetAuthChallenge(challenge);
    const AuthProofParams proof = context->GenerateAuthProof();
    ASSERT_EQ(proof.scramProofs.size(), 2u);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // What the hub checks: proof XOR signature gives a client key whose digest is the stored key.
        const SecureString stored = ScramHelper::CalculateStoredKey(ToSecureString("pw"), entries[i].salt,
                                                                    static_cast<int>(entries[i].iterations));
        const SecureString signature =
            ScramHelper::CalculateClientSignature(stored, context->GenerateAuthInit(), entries[i], challenge.nonce);
        EXPECT_EQ(ScramHelper::CalculateStoredKey(proof.scramProofs[i] ^ signature), stored) << i;
    }
    EXPECT_NE(proof.scramProofs[0], proof.scramProofs[1]);
}

TEST(ClientAuthContext, QuilProofsVerifyWithOpenssl)
{
    TempDir dir;
    const std::string password = "quil-pass";
    auto r = RunShell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.File("plain.pem") +
                      " && openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:" + password + " -in " +
                      dir.File("plain.pem") + " -out " + dir.File("enc.pem") + " && openssl pkey -in " +
                      dir.File("plain.pem") + " -pubout -out " + dir.File("pub.pem"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir.File("enc.pem"));
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    auto context = AuthHelper::CreateClientContext("alice", ToSecureString(password));
    AuthChallengeParams challenge = ChallengeFor(*context);
    challenge.quil = {{pem}, {"not a key"}, {pem}};
    context->SetAuthChallenge(challenge);
    const AuthProofParams proof = context->GenerateAuthProof();
    ASSERT_EQ(proof.quilProofs.size(), 3u);
    EXPECT_TRUE(proof.quilProofs[1].empty()) << "a key that does not open gives an empty proof";

    for (size_t i : {size_t(0), size_t(2)})
    {
        const std::string text = ToPlainString(proof.quilProofs[i]);
        ASSERT_EQ(text.size(), 352u) << "344 Base64 characters and four CR LF";
        for (size_t line : {72u, 146u, 220u, 294u})
            EXPECT_EQ(text.substr(line, 2), "\r\n") << line;
        std::ofstream(dir.File("sig"), std::ios::binary) << FromBase64(text);
        std::ofstream(dir.File("nonce"), std::ios::binary) << challenge.nonce;
        r = RunShell("openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:max -verify " +
                     dir.File("pub.pem") + " -signature " + dir.File("sig") + " " + dir.File("nonce"));
        EXPECT_EQ(r.status, 0) << r.output;
    }

    auto wrongPassword = AuthHelper::CreateClientContext("alice", ToSecureString("other"));
    AuthChallengeParams wrong = ChallengeFor(*wrongPassword);
    wrong.quil = {{pem}};
    wrongPassword->SetAuthChallenge(wrong);
    EXPECT_TRUE(wrongPassword->GenerateAuthProof().quilProofs[0].empty());
}
} // namespace
