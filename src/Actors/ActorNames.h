#pragma once
// Builders of the names the engine gives the server actors of a volmark.
//
//   MakeRemoteActorName("abc", "Store", "actor.tcp") -> "actor.tcp://abc/abc/Store"
//   MakeDirectServerActorName("abc", "Store")         -> "actor.direct://local/abc/Store"
//
// A name without host part ("WorkerPool") is resolved in the actor system's registry; a name with scheme
// and host part by the transport registered for the scheme.

#include <string>

std::string MakeRemoteActorName(const std::string& volmarkId, const std::string& actorName, const std::string& scheme);
std::string MakeDirectServerActorName(const std::string& volmarkId, const std::string& actorName);
