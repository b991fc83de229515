#include "DevSupport/Rest/ProfileRest.h"

#include "Common/Profile/ProfileManager.h"
#include "Common/Utils/Singleton.h"
#include "Rest/Utils.h"

#include <Poco/JSON/Array.h>

#include <sstream>

Poco::JSON::Object::Ptr GetProfilersJson(const std::string& pattern)
{
    Poco::JSON::Object::Ptr result = new Poco::JSON::Object;
    if (!ProfileManager::enabled)
        return result;
    Poco::JSON::Array::Ptr profilers = new Poco::JSON::Array;
    for (const auto& [name, p] : Singleton<ProfileManager>::Instance().GetProfilers(pattern))
    {
        // Members in this order, as the readers of this document expect.
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
        entry->set("name", name);
        entry->set("count", p->Iterations());
        entry->set("avg", ScaleProfileTime(p->AverageTime().count()));
        entry->set("min", ScaleProfileTime(p->MinTime().count()));
        entry->set("max", ScaleProfileTime(p->MaxTime().count()));
        entry->set("sd", ScaleProfileTime(p->StandardDeviationTime().count()));
        profilers->add(entry);
    }
    result->set("profilers", profilers);
    return result;
}

void ProfileRest::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                          std::istream* in, std::ostream* out)
{
    auto& manager = Singleton<ProfileManager>::Instance();
    if (path == "info")
    {
        Poco::JSON::Object answer;
        answer.set("enabled", ProfileManager::enabled.load());
        answer.set("profilersCount", ProfileManager::enabled ? static_cast<int64_t>(manager.Count()) : int64_t(-1));
        if (out)
            answer.stringify(*out, 4);
    }
    else if (path == "profilers")
    {
        Poco::JSON::Object::Ptr answer;
        if (!ProfileManager::enabled)
            answer = new Poco::JSON::Object;
        else if (FindParameter(parameters, "json") != parameters.end())
            answer = GetProfilersJson(".*");
        else
        {
            std::ostringstream report;
            report << manager;
            Poco::JSON::Array::Ptr lines = new Poco::JSON::Array;
            std::istringstream reader(report.str());
            for (std::string line; std::getline(reader, line);)
                lines->add(line);
            answer = new Poco::JSON::Object;
            answer->set("text", lines);
        }
        if (out)
            answer->stringify(*out);
    }
    else
        DefaultHttpHandler(path, headers, parameters, in, out);
}

void ProfileRest::HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                          std::istream* in, std::ostream* out)
{
    if (path == "enable")
        ProfileManager::enabled = true;
    else if (path == "disable")
        ProfileManager::enabled = false;
    else if (path == "reset" && ProfileManager::enabled)
        Singleton<ProfileManager>::Instance().ResetAll();
    else
        DefaultHttpHandler(path, headers, parameters, in, out);
}
