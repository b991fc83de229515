#pragma once
// Actor-side configuration access: how a component running as a resumable actor registers as the
// receiver of a target's settings, or fetches them.
//
//   SettingList settings = Config::RegisterTarget(GetName(), configManager);   // then SetConfig(settings)
//   SettingList current  = Config::GetSettings("RemoteKeystore", configManager);
//
// Both await the configuration manager actor (ConfigManagerBase) at the calling actor's current message
// priority and suspend the calling coroutine; they must run inside a resumable actor
// (InternalErrorException "Async/Await call outside the context of a resumable actor." otherwise).
// Errors of the manager are raised out of the await unchanged. Later changes of a registered target
// reach the actor named like the target through Config::Configurable::SetConfig.

#include <memory>
#include <string>

#include "Settings/Setting.h"

class ActorRefBase;

namespace Config
{

SettingList RegisterTarget(const std::string& targetName, const std::shared_ptr<ActorRefBase>& configManager);
SettingList GetSettings(const std::string& targetName, const std::shared_ptr<ActorRefBase>& configManager);

} // namespace Config
