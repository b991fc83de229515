#pragma once
// RestfulServiceBase: the REST service of a client daemon: handlers registered by route, the endpoints
// it listens on, and its lifecycle (Listen, Start, EnterStoppingStage, Stop).

#include <map>
#include <memory>
#include <string>
#include <vector>

class HttpHandlerBase;
class Logger;

class RestfulServiceBase
{
public:
    using HandlerMap = std::map<std::string, std::shared_ptr<HttpHandlerBase>>;

    virtual ~RestfulServiceBase() = default;
    virtual void RegisterHandler(const std::string& route, std::shared_ptr<HttpHandlerBase> handler) = 0;
    virtual void UnregisterHandler(const std::string& route) = 0;
    virtual std::vector<std::string> GetServiceEndpoints() const = 0;
    virtual std::vector<std::string> GetServiceUrls() const = 0;
    virtual bool IsRunning() const = 0;
    virtual void Listen() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void EnterStoppingStage() = 0;
    // The handler whose route is the longest prefix of *route (null for none).
    virtual std::shared_ptr<HttpHandlerBase> MatchHandler(std::string* route) = 0;
    virtual HandlerMap GetHandlers() = 0;
    virtual const Logger& GetLogger() const = 0;
};
