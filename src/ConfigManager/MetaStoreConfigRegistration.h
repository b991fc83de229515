#pragma once
// The routine the client metadata store actor uses to observe its configuration targets: it awaits
// ConfigManagerBase::RegisterObserver(observer name, target) on the configuration manager actor, at the
// priority of the message the caller serves, and returns the target's current settings.

#include "MetaStore/MetaStore/MetaStoreActorInterfaces.h"

ConfigObserverRegistration MakeMetaStoreConfigRegistration();
