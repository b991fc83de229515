#pragma once
// A TupleKeyStore and MetaStoreBase face of a metadata store actor that blocks the calling thread on each
// call (ExternCall): for threads outside the actor runtime only; from inside the runtime each call is
// refused with BlockingCallException. Built from the target and optionally the priority (Normal by
// default). See KeyStore/Common/AwaitingTupleKeyStore.h for the family and Actors/ActorFace.h for the
// contract.

#include "Actors/ActorFace.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStoreBase.h"

using BlockingTupleKeyStore = ActorFace<BlockingCall, TupleKeyStore, MetaStoreBase>;
