#pragma once
// Links the atomic counter and epoch messages into the program that calls it, so that their envelope
// extensions are registered with the protobuf runtime before any envelope is parsed. A static library's
// generated message code is otherwise left out of a program that names none of its symbols, and an envelope
// would then carry those payloads as unknown fields. Call once before parsing (any thread; it only reads).
//
// ReadCounterValue: the counter value of a successful answer; InvalidStateException "Invalid server
// response!" when the payload (extension 103) or its value is missing, so that a default answer never
// hands out 0.

#include <cstdint>

namespace ServiceBaseProto
{
class ResponseMsg;
}

void RegisterNodeWireMessages();
int64_t ReadCounterValue(const ServiceBaseProto::ResponseMsg& response);
