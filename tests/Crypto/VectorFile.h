#pragma once
// Reader of the NIST CAVS / RFC test-vector text files under data/:
//   "# comment", "[Name = value]" section headers, and blocks of "Key = value"
//   lines separated by blank lines. A bare "FAIL" line marks a case that must fail.

#include "VelorTestPaths.h"
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace CryptoTest
{

struct VectorCase
{
    std::map<std::string, std::string> section;
    std::map<std::string, std::string> fields;
    bool fail = false;

    const std::string& Get(const std::string& key) const
    {
        auto it = fields.find(key);
        if (it == fields.end())
        {
            throw std::runtime_error("vector field missing: " + key);
        }
        return it->second;
    }
};

inline std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
    {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

inline std::vector<VectorCase> ReadVectors(const std::string& fileName)
{
    std::ifstream in(std::string(VELOR_TEST_DATA_DIR) + "/" + fileName);
    if (!in)
    {
        throw std::runtime_error("cannot open vector file " + fileName);
    }
    std::vector<VectorCase> cases;
    std::map<std::string, std::string> section;
    VectorCase current;
    auto flush = [&]
    {
        if (!current.fields.empty())
        {
            current.section = section;
            cases.push_back(current);
        }
        current = VectorCase();
    };
    std::string line;
    while (std::getline(in, line))
    {
        line = Trim(line);
        if (line.empty())
        {
            flush();
            continue;
        }
        if (line[0] == '#')
        {
            continue;
        }
        if (line[0] == '[')
        {
            flush();
            const auto eq = line.find('=');
            if (eq != std::string::npos)
            {
                section[Trim(line.substr(1, eq - 1))] = Trim(line.substr(eq + 1, line.size() - eq - 2));
            }
            continue;
        }
        if (line == "FAIL")
        {
            current.fail = true;
            continue;
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos)
        {
            current.fields[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
        }
    }
    flush();
    return cases;
}

inline std::string FromHex(const std::string& hex)
{
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string ToHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

} // namespace CryptoTest
