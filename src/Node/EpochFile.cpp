#include "Node/EpochFile.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Common/Exception/StartupExceptions.h"

std::pair<uint64_t, bool> ParseEpochFile(const std::string& text)
{
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    const rapidjson::Value* epoch = nullptr;
    if (!doc.HasParseError() && doc.IsObject())
    {
        auto it = doc.FindMember("clientEpoch");
        epoch = it == doc.MemberEnd() ? nullptr : &it->value;
    }
    if (doc.HasParseError() || !doc.IsObject() || (epoch && !epoch->IsUint64()))
        VELOR_THROW(MetadataCorruptedException("Could not parse the epoch file."));
    auto ack = doc.FindMember("acknowledged");
    return {epoch ? epoch->GetUint64() : 0, ack != doc.MemberEnd() && ack->value.IsTrue()};
}

std::string FormatEpochFile(uint64_t epoch, bool acknowledged)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    writer.StartObject();
    writer.Key("clientEpoch");
    writer.Uint64(epoch);
    writer.Key("acknowledged");
    writer.Bool(acknowledged);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}
