#pragma once
// BlockStore::FlatJsonWriter: the JSON text of the block chain's diagnostic REST answers, flat objects of
// numbers and booleans in the layout their readers know:
//
//   {
//       "a" : 1,
//       "b" : true
//   }
//
// Members come out in byte order of their keys, each on its own line indented by four spaces, the key,
// " : ", the value. Keys are plain identifiers (nothing to escape).

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace BlockStore
{

class FlatJsonWriter
{
public:
    FlatJsonWriter& Set(const std::string& key, uint64_t value)
    {
        m_members[key] = std::to_string(value);
        return *this;
    }
    FlatJsonWriter& Set(const std::string& key, bool value)
    {
        m_members[key] = value ? "true" : "false";
        return *this;
    }
    void Write(std::ostream& out) const
    {
        out << "{";
        const char* separator = "\n";
        for (const auto& [key, value] : m_members)
        {
            out << separator << "    \"" << key << "\" : " << value;
            separator = ",\n";
        }
        out << "\n}";
    }

private:
    std::map<std::string, std::string> m_members;
};

} // namespace BlockStore
