#include "DevSupport/Rest/EventTracingRest.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/Singleton.h"
#include "Common/Utils/StringUtils.h"
#include "DevSupport/EventTracer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <boost/lexical_cast.hpp>

namespace
{
const std::string* FindExact(const HttpParameters& parameters, const std::string& name)
{
    for (const auto& [n, v] : parameters)
        if (n == name)
            return &v;
    return nullptr;
}
} // namespace

void EventTracingRest::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                               std::istream* in, std::ostream* out)
{
    if (path != "status")
        DefaultHttpHandler(path, headers, parameters, in, out);
    const auto info = Singleton<EventTracerManager>::Instance().GetTraceInfo();
    Poco::JSON::Array::Ptr active = new Poco::JSON::Array;
    Poco::JSON::Array::Ptr inactive = new Poco::JSON::Array;
    for (auto* tracer : info.tracers)
        (tracer->IsActive() ? active : inactive)->add(tracer->GetName());
    Poco::JSON::Object status;
    status.set("activeTracers", active);
    status.set("enabled", info.tracingEnabled);
    status.set("inactiveTracers", inactive);
    status.set("maxEvents", static_cast<uint64_t>(info.maxEventsPerTracer));
    if (out)
        status.stringify(*out, 4);
}

void EventTracingRest::HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                               std::istream* in, std::ostream* out)
{
    auto& manager = Singleton<EventTracerManager>::Instance();
    if (path == "on")
    {
        manager.EnableTracing();
        if (const auto* tracers = FindExact(parameters, "tracers"))
        {
            if (*tracers == "all")
                manager.StartAllTracers();
            else
                for (const auto& name : Split(*tracers, ','))
                    manager.StartTracer(TrimCopy(name));
        }
    }
    else if (path == "off")
        manager.DisableTracing();
    else if (path == "configure")
    {
        if (const auto* maxEvents = FindExact(parameters, "maxEvents"))
            manager.ConfigureTracing(static_cast<size_t>(boost::lexical_cast<uint64_t>(*maxEvents)));
    }
    else if (path == "dump")
    {
        const auto* fileName = FindExact(parameters, "filename");
        if (!fileName)
            VELOR_THROW(InvalidArgumentException("No filename specified to dump the traces in."));
        const auto* tracers = FindExact(parameters, "tracers");
        if (!tracers)
            VELOR_THROW(InvalidArgumentException("No tracers to dump."));
        EventTracerManager::DumpTraceEvents(*tracers, *fileName);
    }
    else if (path == "clear")
        manager.ClearAllTracers();
    else
        DefaultHttpHandler(path, headers, parameters, in, out);
}
