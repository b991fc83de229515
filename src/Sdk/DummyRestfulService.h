#pragma once
// DummyRestfulService: the REST service of every SDK link: it accepts handler registrations and drops
// them, and listens nowhere, so no local REST request reaches the engine inside a host program.

#include <memory>

#include "Client/RestfulServiceBase.h"
#include "Common/Logger/Logger.h"

class DummyRestfulService : public RestfulServiceBase
{
public:
    DummyRestfulService() : m_logger(std::make_unique<Logger>("RestfulService")) {}

    void RegisterHandler(const std::string&, std::shared_ptr<HttpHandlerBase>) override {}
    void UnregisterHandler(const std::string&) override {}
    std::vector<std::string> GetServiceEndpoints() const override { return {}; }
    std::vector<std::string> GetServiceUrls() const override { return {}; }
    bool IsRunning() const override { return true; }
    void Listen() override {}
    void Start() override {}
    void Stop() override {}
    void EnterStoppingStage() override {}
    std::shared_ptr<HttpHandlerBase> MatchHandler(std::string*) override { return nullptr; }
    HandlerMap GetHandlers() override { return {}; }
    const Logger& GetLogger() const override { return *m_logger; }

private:
    std::unique_ptr<Logger> m_logger;
};
