#pragma once
// Certificates made at test time with the openssl command line (EC P-256 keys, fast):
//   ca / otherCa         two self-signed CAs
//   hub                  CN=ignored.example.test, SAN DNS:hub.example.test, DNS:*.wild.example.test, IP:127.0.0.1
//   cnOnly               CN=cn-only.example.test, no SAN
//   twoCn                CN=first.example.test + CN=second.example.test, no SAN
//   partialWildcard      SAN DNS:f*.example.test
//   expired              like hub, validity ended yesterday
//   wrongCa              like hub, issued by otherCa
// Each leaf has <name>.pem and <name>.key; chain files <name>-chain.pem hold leaf + CA.

#include <gtest/gtest.h>

#include "TestUtil.h"

namespace CryptoTest {

class TestPki {
public:
    TestPki() {
        MakeCa("ca", "Velor Test CA");
        MakeCa("otherCa", "Other Test CA");
        MakeLeaf("hub", "/CN=ignored.example.test", "DNS:hub.example.test,DNS:*.wild.example.test,IP:127.0.0.1", "ca", 30);
        MakeLeaf("cnOnly", "/CN=cn-only.example.test", "", "ca", 30);
        MakeLeaf("twoCn", "/CN=first.example.test/CN=second.example.test", "", "ca", 30);
        MakeLeaf("partialWildcard", "/CN=partial", "DNS:f*.example.test", "ca", 30);
        MakeLeaf("expired", "/CN=expired.example.test", "DNS:hub.example.test", "ca", -1);
        MakeLeaf("wrongCa", "/CN=wrong-ca.example.test", "DNS:hub.example.test", "otherCa", 30);
    }

    std::string Pem(const std::string& name) const { return ReadFile(m_dir.File(name + ".pem")); }
    std::string Key(const std::string& name) const { return ReadFile(m_dir.File(name + ".key")); }
    std::string Chain(const std::string& name) const { return Pem(name) + Pem("ca"); }
    std::string File(const std::string& name) const { return m_dir.File(name); }

private:
    static std::string EcKey() { return "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"; }

    void Check(const CommandResult& r, const std::string& what) {
        if (r.status != 0) {
            throw std::runtime_error("openssl failed making " + what + ": " + r.output);
        }
    }

    void MakeCa(const std::string& name, const std::string& cn) {
        Check(RunCommand("openssl req -x509 " + EcKey() + " -keyout " + m_dir.File(name + ".key") + " -out " +
                         m_dir.File(name + ".pem") + " -subj '/CN=" + cn + "' -days 30"
                         " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"),
              name);
    }

    void MakeLeaf(const std::string& name, const std::string& subject, const std::string& san, const std::string& ca,
                  int days) {
        const std::string ext = m_dir.File(name + ".ext");
        WriteFile(ext, "basicConstraints=CA:FALSE\n" + (san.empty() ? std::string() : "subjectAltName=" + san + "\n"));
        Check(RunCommand("openssl req " + EcKey() + " -keyout " + m_dir.File(name + ".key") + " -out " +
                         m_dir.File(name + ".csr") + " -subj '" + subject + "'"),
              name);
        Check(RunCommand("openssl x509 -req -in " + m_dir.File(name + ".csr") + " -CA " + m_dir.File(ca + ".pem") +
                         " -CAkey " + m_dir.File(ca + ".key") + " -set_serial 0x0100 -days " + std::to_string(days) +
                         " -extfile " + ext + " -out " + m_dir.File(name + ".pem")),
              name);
        WriteFile(m_dir.File(name + "-chain.pem"), Pem(name) + Pem(ca));
    }

    TempDir m_dir;
};

// One PKI for the whole test binary.
inline const TestPki& Pki() {
    static const TestPki pki;
    return pki;
}

} // namespace CryptoTest
