#include "Node/NodeConfigFile.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Common/Exception/StartupExceptions.h"

namespace
{
[[noreturn]] void Invalid()
{
    VELOR_THROW(MetadataCorruptedException("The node config file is invalid."));
}
} // namespace

NodeConfigContent ParseNodeConfig(const std::string& text)
{
    rapidjson::Document doc;
    if (doc.Parse(text.c_str(), text.size()).HasParseError() || !doc.IsObject())
        Invalid();
    auto member = [&](const char* name) -> const rapidjson::Value*
    {
        auto it = doc.FindMember(name);
        return it == doc.MemberEnd() ? nullptr : &it->value;
    };
    const rapidjson::Value* uuid = member("nodeUuid");
    const rapidjson::Value* index = member("nodeIndex");
    const rapidjson::Value* major = member("versionMajor");
    const rapidjson::Value* minor = member("versionMinor");
    const rapidjson::Value* hash = member("hashedMachineId");
    if ((uuid && !uuid->IsString()) || (index && !index->IsInt64()) || (major && !major->IsUint64()) ||
        (minor && !minor->IsUint64()) || (hash && !hash->IsString()))
        Invalid();

    NodeConfigContent content;
    content.memberCount = doc.MemberCount();
    if (uuid)
    {
        const std::string uuidText(uuid->GetString(), uuid->GetStringLength());
        // Only the canonical 8-4-4-4-12 form is written, so only it is read.
        if (uuidText.size() != 36)
            Invalid();
        try
        {
            content.nodeUuid = ToUuid(uuidText);
        }
        catch (const std::exception&)
        {
            Invalid();
        }
    }
    if (index)
        content.nodeIndex = index->GetInt64();
    content.versionMajor = major ? major->GetUint64() : 0;
    content.versionMinor = minor ? minor->GetUint64() : 0;
    if (hash)
        content.hashedMachineId = std::string(hash->GetString(), hash->GetStringLength());
    return content;
}

std::string FormatNodeConfig(const Uuid& nodeUuid, NodeId nodeIndex, const ExecutableVersion::SemVer& version,
                             const std::string& hashedMachineId)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    const std::string uuid = ToString(nodeUuid);
    writer.StartObject();
    writer.Key("nodeUuid");
    writer.String(uuid.c_str(), static_cast<rapidjson::SizeType>(uuid.size()));
    writer.Key("nodeIndex");
    if (nodeIndex.value == NodeId::GetInvalidId())
        writer.Int64(-1);
    else
        writer.Int64(nodeIndex.value);
    writer.Key("versionMajor");
    writer.Uint(version.major);
    writer.Key("versionMinor");
    writer.Uint(version.minor);
    writer.Key("hashedMachineId");
    writer.String(hashedMachineId.c_str(), static_cast<rapidjson::SizeType>(hashedMachineId.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}
