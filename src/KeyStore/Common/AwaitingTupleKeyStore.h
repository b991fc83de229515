#pragma once
// The faces of a key-store actor: each serves the TupleKeyStore interface locally, turns every operation
// into a typed method call on an actor that serves TupleKeyStore (for example the actor owning a volmark's
// metadata store), and hands back the actor's answer or rethrows its exception. They keep no mutable
// state, so several coroutines or threads may share one. All are actor faces (Actors/ActorFace.h):
//
//   AwaitingTupleKeyStore          suspends the calling coroutine (ResumableActor::Await on the awaiter,
//                                  or on the actor running the caller when there is none)
//   AwaitingSnapshotTupleKeyStore  the same, every range query pointed at one snapshot id
//   BlockingTupleKeyStore          blocks the calling thread (ExternCall): threads outside the runtime only
//   SmartAwaitTupleKeyStore        decides per call (SmartAwait): suspends inside a resumable actor,
//                                  blocks elsewhere
//
// The last two also forward stored-procedure calls (MetaStoreBase::InvokeProc), so they are faces of the
// metadata store and live beside its interface (MetaStore/BlockingTupleKeyStore.h,
// MetaStore/SmartAwaitTupleKeyStore.h).
//
//   AwaitingTupleKeyStore store(target);                  // awaits on the actor running the caller
//   AwaitingTupleKeyStore store(target, this, MessagePriority::High);

#include "Actors/ActorFace.h"
#include "KeyStore/Common/TupleKeyStore.h"

// Built from the target, then optionally the awaiter (a borrowed resumable actor, or null) and the
// priority (Normal by default).
using AwaitingTupleKeyStore = ActorFace<AwaitCall, TupleKeyStore>;
