#pragma once
// EpochProxy: the local actor ("RemoteEpochService") of the hub's epoch service ("EpochService").
//
//   ConnectEpoch(node, epoch)              CONNECT_EPOCH {node, epoch}             -> the response's connectionId
//   ReportEpoch(node, epoch, connection)   REPORT_EPOCH {node, epoch, connection}  -> the response's epoch
//
// A result code other than OK calls the error handler with "Epoch failure." (the engine's handler records
// the failure and normally throws its own exception); when it returns, the call fails with
// ReportEpochExtendedException "NodeId: <node> Error code: <code>". An empty handler fails the call with
// std::bad_function_call. An OK answer without the expected value (an absent payload reads as OK with no
// values) fails with InternalErrorException "Internal error.". Every other failure is ProxyBase's.
//
// SetErrorHandler replaces the handler; the proxy keeps no other state of its own between calls.

#include <functional>
#include <memory>
#include <string>

#include "Node/EpochBase.h"
#include "Service/ProxyBase.h"

using EpochErrorHandler = std::function<void(const std::string&)>;

class EpochProxyControl
{
public:
    virtual ~EpochProxyControl() = default;
    virtual void SetErrorHandler(EpochErrorHandler handler) = 0;
};

class EpochProxy : public ProxyBase<EpochBase, EpochProxyControl>
{
public:
    static constexpr std::chrono::milliseconds REQUEST_TIMEOUT{30000};
    static constexpr const char* FAILURE_TEXT = "Epoch failure.";

    EpochProxy(const std::shared_ptr<ActorRefBase>& service, const std::shared_ptr<ActorRefBase>& heartbeat,
               const std::shared_ptr<ActorRefBase>& sessionTokenProvider, EpochErrorHandler handler);

    uint64_t ConnectEpoch(NodeId nodeId, uint64_t epoch) override;
    uint64_t ReportEpoch(NodeId nodeId, uint64_t epoch, uint64_t connection) override;
    void SetErrorHandler(EpochErrorHandler handler) override;

private:
    // Calls the handler, then throws ReportEpochExtendedException (unless the handler threw).
    [[noreturn]] void HandleEpochResponseException(NodeId nodeId, uint64_t resultCode);

    EpochErrorHandler m_errorHandler;
};
