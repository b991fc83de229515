#pragma once
// A TupleKeyStore and MetaStoreBase face of a metadata store actor that decides per call (SmartAwait): it
// suspends the calling coroutine inside a resumable actor and blocks the calling thread elsewhere. Built
// from the target and optionally the priority (Normal by default). See
// KeyStore/Common/AwaitingTupleKeyStore.h for the family and Actors/ActorFace.h for the contract.

#include "Actors/ActorFace.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStoreBase.h"

using SmartAwaitTupleKeyStore = ActorFace<SmartAwaitCall, TupleKeyStore, MetaStoreBase>;
