#pragma once
// The time sync messages as the proxy reads them, and their registration.
//
// ReadHubTime: the hub time of a successful answer; InvalidStateException "Invalid server response!" when
// the payload (extension 207) or its hubTime is missing, so that a default answer is never a hub clock of 0.
//
// RegisterTimeSyncWireMessages links the messages into the program, so that their envelope extensions are
// registered before any envelope is parsed (a static library's unused units are otherwise left out). Call
// once before parsing (any thread; it only reads).

#include <cstdint>

namespace ServiceBaseProto
{
class ResponseMsg;
}

int64_t ReadHubTime(const ServiceBaseProto::ResponseMsg& response);
void RegisterTimeSyncWireMessages();
