// Cross-check against Python's hmac and cryptography (AESGCM) on fixed vectors: name HMACs of ASCII,
// Latin-1 and Cyrillic names (case-only variants agree), the IV of an HMAC, tagless AES-256-GCM ciphers, and
// a three-level tree whose encrypted keys Python wrote; the C++ chain must derive the same keys. Skipped,
// with a message, where python3 or its cryptography package is missing.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "Common/Path/FsConstants.h"
#include "Crypto/AESCrypto.h"
#include "FakeRawFileSystemManager.h"
#include "Metadata/FsCryptoChainCache.h"
#include "TestSupport/PeerRequirement.h"
#include "VelorTestPaths.h"

namespace
{
std::string FromHex(const std::string& hex)
{
    if (hex == "-")
        return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Str(const BasicMutableBuffer& buffer)
{
    return buffer.Size() ? std::string(buffer.Data(), buffer.Size()) : std::string();
}

// The script's output lines, or an empty list with `skip` set when it cannot run.
std::vector<std::string> RunScript(std::string* skip)
{
    const std::string command = std::string("python3 ") + VELOR_TEST_DATA_DIR + "/crypto_vectors.py 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        *skip = "python3 cannot be started";
        return {};
    }
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        *skip = "the Python cross-check did not run: " + output;
        return {};
    }
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(CryptoCrossCheckTest, MatchesPythonCryptography)
{
    std::string skip;
    const std::vector<std::string> lines = RunScript(&skip);
    if (lines.empty())
        VELOR_PEER_MISSING(skip);

    AESCrypto aes;
    struct Entry
    {
        std::string parent;
        FsEntry::Type type;
        std::string hmac, encFwd, encBwd, encParent, fwd, bwd;
    };
    std::map<std::string, Entry> entries;
    size_t hmacs = 0, ciphers = 0;
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "hmac")
        {
            std::string key, name, upper, digest, upperDigest;
            in >> key >> name >> upper >> digest >> upperDigest;
            const SecureString k = ToSecureString(FromHex(key));
            EXPECT_EQ(Str(aes.GetHmac(FromHex(name), k)), FromHex(digest)) << line;
            EXPECT_EQ(Str(aes.GetHmac(FromHex(upper), k)), FromHex(upperDigest)) << line;
            EXPECT_EQ(digest, upperDigest);
            ++hmacs;
        }
        else if (kind == "iv")
        {
            std::string digest, iv;
            in >> digest >> iv;
            const std::string d = FromHex(digest);
            EXPECT_EQ(NodeKvHelper::Hmac::ToIv(MemRange(d.data(), d.size())), FromHex(iv));
        }
        else if (kind == "cipher")
        {
            std::string key, iv, plain, cipher;
            in >> key >> iv >> plain >> cipher;
            const AESCryptoKey k(ToSecureString(FromHex(key)), FromHex(iv));
            const AESValue value = aes.Encrypt(FromHex(plain), k);
            EXPECT_EQ(Str(value), FromHex(cipher)) << line;
            const std::string c = FromHex(cipher);
            EXPECT_EQ(aes.Decrypt(MemRange(c.data(), c.size()), k), FromHex(plain));
            ++ciphers;
        }
        else if (kind == "entry")
        {
            std::string label, parent, hmac, encFwd, encBwd, encParent, fwd, bwd;
            int type = 0;
            in >> label >> parent >> type >> hmac >> encFwd >> encBwd >> encParent >> fwd >> bwd;
            entries[label] = Entry{parent,
                                   static_cast<FsEntry::Type>(type),
                                   FromHex(hmac),
                                   FromHex(encFwd),
                                   encBwd == "-" ? std::string("-") : FromHex(encBwd),
                                   FromHex(encParent),
                                   FromHex(fwd),
                                   FromHex(bwd)};
        }
    }
    EXPECT_EQ(hmacs, 3u);
    EXPECT_EQ(ciphers, 4u);
    ASSERT_EQ(entries.size(), 4u);

    const std::map<std::string, FileId> ids = {{"root", FsConstants::GetRootId()},
                                               {"alpha", FileId(Version(NodeId(4), 1))},
                                               {"beta", FileId(Version(NodeId(4), 2))},
                                               {"gamma", FileId(Version(NodeId(4), 3))}};
    FakeRawFileSystemManager manager(aes);
    for (const auto& [label, entry] : entries)
    {
        if (label == "root")
            continue;
        std::optional<std::string> encBwd;
        if (entry.encBwd != "-")
            encBwd = entry.encBwd;
        manager.AddEncrypted(ids.at(entry.parent), ids.at(label), entry.hmac, entry.type, entry.encFwd, encBwd,
                             entry.encParent);
    }
    ShareAccess share;
    share.root = ids.at("alpha");
    share.access.fwdKey = ToSecureString(entries["alpha"].fwd);
    share.access.bwdKey = ToSecureString(entries["alpha"].bwd);
    FsCryptoChainCache chain({share}, &manager, &aes, 100);
    EXPECT_EQ(chain.GetFwdCryptoKey(LinkId(ids.at("gamma"))), ToSecureString(entries["gamma"].fwd));
    EXPECT_EQ(chain.GetFwdCryptoKey(LinkId(ids.at("beta"))), ToSecureString(entries["beta"].fwd));
    EXPECT_EQ(chain.GetBwdCryptoKey(LinkId(ids.at("beta")), {}), ToSecureString(entries["beta"].bwd));
    EXPECT_EQ(chain.GetBwdCryptoKey(LinkId(ids.at("root")), {}), ToSecureString(entries["root"].bwd));
}
