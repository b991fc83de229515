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
//
// EnsureLeaf(name, subject, san) adds a leaf of the test CA on demand (the test hub's certificate is
// named after its volmark).
//
// CTest runs every test case in a process of its own, so the PKI is made once per
// build folder (under a file lock, shared by every test binary) and reused while it is
// younger than a week.

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "VelorTestPaths.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

class TestPki
{
public:
    TestPki() : m_dir(std::string(VELOR_BINARY_DIR) + "/tests/test-pki-v1")
    {
        std::filesystem::create_directories(m_dir);
        const int lock = open((m_dir + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        flock(lock, LOCK_EX);
        const std::string marker = m_dir + "/.complete";
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(marker, ec);
        if (ec || std::filesystem::file_time_type::clock::now() - written > std::chrono::hours(24 * 7))
        {
            std::filesystem::remove(marker, ec);
            MakeAll();
            WriteFile(marker, "ok");
        }
        flock(lock, LOCK_UN);
        close(lock);
    }

    std::string Pem(const std::string& name) const { return ReadFile(File(name + ".pem")); }
    std::string Key(const std::string& name) const { return ReadFile(File(name + ".key")); }
    std::string Chain(const std::string& name) const { return Pem(name) + Pem("ca"); }
    std::string File(const std::string& name) const { return m_dir + "/" + name; }

    // Makes the leaf `name` (issued by "ca", valid 30 days) unless it exists; `san` may be empty.
    void EnsureLeaf(const std::string& name, const std::string& subject, const std::string& san) const
    {
        const int lock = open((m_dir + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        flock(lock, LOCK_EX);
        std::error_code ec;
        if (!std::filesystem::exists(File(name + "-chain.pem"), ec))
            const_cast<TestPki*>(this)->MakeLeaf(name, subject, san, "ca", 30);
        flock(lock, LOCK_UN);
        close(lock);
    }

private:
    struct CommandResult
    {
        int status = -1;
        std::string output;
    };

    static void WriteFile(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static CommandResult RunCommand(const std::string& command)
    {
        CommandResult result;
        FILE* pipe = popen(("(" + command + ") </dev/null 2>&1").c_str(), "r");
        if (pipe == nullptr)
            return result;
        std::array<char, 4096> buffer{};
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            result.output.append(buffer.data(), n);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    void MakeAll()
    {
        MakeCa("ca", "Velor Test CA");
        MakeCa("otherCa", "Other Test CA");
        MakeLeaf("hub", "/CN=ignored.example.test", "DNS:hub.example.test,DNS:*.wild.example.test,IP:127.0.0.1", "ca",
                 30);
        MakeLeaf("cnOnly", "/CN=cn-only.example.test", "", "ca", 30);
        MakeLeaf("twoCn", "/CN=first.example.test/CN=second.example.test", "", "ca", 30);
        MakeLeaf("partialWildcard", "/CN=partial", "DNS:f*.example.test", "ca", 30);
        MakeLeaf("expired", "/CN=expired.example.test", "DNS:hub.example.test", "ca", -1);
        MakeLeaf("wrongCa", "/CN=wrong-ca.example.test", "DNS:hub.example.test", "otherCa", 30);
    }

    static std::string EcKey() { return "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"; }

    static void Check(const CommandResult& r, const std::string& what)
    {
        if (r.status != 0)
        {
            throw std::runtime_error("openssl failed making " + what + ": " + r.output);
        }
    }

    void MakeCa(const std::string& name, const std::string& cn)
    {
        Check(RunCommand("openssl req -x509 " + EcKey() + " -keyout " + File(name + ".key") + " -out " +
                         File(name + ".pem") + " -subj '/CN=" + cn +
                         "' -days 30"
                         " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"),
              name);
    }

    void MakeLeaf(const std::string& name, const std::string& subject, const std::string& san, const std::string& ca,
                  int days)
    {
        const std::string ext = File(name + ".ext");
        WriteFile(ext, "basicConstraints=CA:FALSE\n" + (san.empty() ? std::string() : "subjectAltName=" + san + "\n"));
        Check(RunCommand("openssl req " + EcKey() + " -keyout " + File(name + ".key") + " -out " + File(name + ".csr") +
                         " -subj '" + subject + "'"),
              name);
        Check(RunCommand("openssl x509 -req -in " + File(name + ".csr") + " -CA " + File(ca + ".pem") + " -CAkey " +
                         File(ca + ".key") + " -set_serial 0x0100 -days " + std::to_string(days) + " -extfile " + ext +
                         " -out " + File(name + ".pem")),
              name);
        WriteFile(File(name + "-chain.pem"), Pem(name) + Pem(ca));
    }

    std::string m_dir;
};

// One PKI for the whole test binary.
inline const TestPki& Pki()
{
    static const TestPki pki;
    return pki;
}
