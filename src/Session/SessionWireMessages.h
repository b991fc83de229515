#pragma once
// Links the session and authentication messages into the program that calls it, so that their envelope
// extensions are registered with the protobuf runtime before any envelope is parsed. A static library's
// generated message code is otherwise left out of a program that names none of its symbols, and an envelope
// would then carry those payloads as unknown fields. Call once before parsing (any thread; it only reads).

void RegisterSessionWireMessages();
