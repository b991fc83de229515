// The names of the debug points, conditions and events that sites across the system use, so that
// sites and operators agree on one spelling. See DebugPointManager.h for the site macros.
#pragma once

namespace DebugPointNames
{
inline constexpr const char* SynchronizeLocalIteration = "SynchronizeLocal.Iteration";
inline constexpr const char* ConsistentKeyStoreDestructor = "ConsistentKeyStore.Destructor";
inline constexpr const char* ConsistentKeyStoreCalculateActualChecksum = "ConsistentKeyStore.CalculateActualChecksum";
inline constexpr const char* ConsistentKeyStoreBeforeCommit = "ConsistentKeyStore.BeforeCommit";
inline constexpr const char* ConsistentKeyStoreAfterCommit = "ConsistentKeyStore.AfterCommit";
inline constexpr const char* CacheBackendUpdateRequestBeforeDirtyCleanup =
    "Cache.BackendUpdateRequest.beforeDirtyCleanup";
inline constexpr const char* CacheRecover = "Cache.Recover";
inline constexpr const char* CacheCacheStoreSave = "Cache.CacheStore.Save";
inline constexpr const char* CacheCacheUpdaterBeginProcessUpdates = "Cache.CacheUpdater.beginProcessUpdates";
inline constexpr const char* CacheRetrieveRequestUpdatedInStoreButNotInLMDB =
    "Cache.RetrieveRequest.updatedInStoreButNotInLMDB";
inline constexpr const char* CacheUpdateRequestUpdatedInStoreButNotInLMDB =
    "Cache.UpdateRequest.updatedInStoreButNotInLMDB";
inline constexpr const char* CacheUpdateRequestMappedButNotUpdated = "Cache.UpdateRequest.mappedButNotUpdated";
inline constexpr const char* TcpActorTransportSend = "TcpActorTransport.Send";
inline constexpr const char* TcpConnectionClose = "TcpConnection.Close";
inline constexpr const char* FalseShareHintGrantAccess = "FalseShareHint.GrantAccess";
inline constexpr const char* FalseShareHintRevokeAccess = "FalseShareHint.RevokeAccess";
inline constexpr const char* ObjectStoreBucketExists = "ObjectStore.BucketExists";
inline constexpr const char* ObjectStoreListObjects = "ObjectStore.ListObjects";
inline constexpr const char* ObjectStoreGetObject = "ObjectStore.GetObject";
inline constexpr const char* ObjectStorePutObject = "ObjectStore.PutObject";
inline constexpr const char* ObjectStoreHeadObject = "ObjectStore.HeadObject";
inline constexpr const char* ObjectStoreDeleteObject = "ObjectStore.DeleteObject";
inline constexpr const char* ObjectStoreSchedulerPutObject = "ObjectStoreScheduler.PutObject";
inline constexpr const char* HttpStoreGetObject = "HttpStore.GetObject";
inline constexpr const char* HttpStoreHeadObject = "HttpStore.HeadObject";
inline constexpr const char* CrashOnGlobalAndLocalMetaUpdate = "CrashOnGlobalAndLocalMetaUpdate";
inline constexpr const char* BasePointerHelperParseBasePointer = "BasePointerHelper.ParseBasePointer";
inline constexpr const char* ExternalFilesBeforeMetadata = "ExternalFiles.BeforeMetadata";
inline constexpr const char* DbWriteBatchBeforeBeginTransaction = "DbWriteBatch.BeforeBeginTransaction";
inline constexpr const char* DbWriteBatchBeforeCommitTransaction = "DbWriteBatch.BeforeCommitTransaction";
inline constexpr const char* DbWriteBatchApplyAll = "DbWriteBatch.ApplyAll";
} // namespace DebugPointNames

namespace DebugConditionNames
{
inline constexpr const char* SlowDownLinking = "SlowDownLinking";
inline constexpr const char* SlowDownUnlinking = "SlowDownUnlinking";
inline constexpr const char* SlowDownDaemonStop = "SlowDownDaemonStop";
inline constexpr const char* SlowDownNotificationSend = "SlowDownNotificationSend";
inline constexpr const char* PortFinderDelayGetInfo = "PortFinder.DelayGetInfo";
inline constexpr const char* MetaStoreActorPingDelay = "MetaStoreActor.Ping.Delay";
inline constexpr const char* PinningPauseFullSyncEnd = "PinningPauseFullSyncEnd";
inline constexpr const char* DelayPreloadStart = "DelayPreloadStart";
inline constexpr const char* PauseRemoteSync = "PauseRemoteSync";
inline constexpr const char* DisableStaleMetadataError = "disableStaleMetadataError";
inline constexpr const char* SyncOneTransactionAtATime = "SyncOneTransactionAtATime";
inline constexpr const char* MetaStoreForceCacheFetchTimeout = "MetaStore.ForceCacheFetchTimeout";
inline constexpr const char* AccessTimeCacheFlushAll = "AccessTimeCacheFlushAll";
inline constexpr const char* AlwaysPerformDbCompactionCheck = "AlwaysPerformDbCompactionCheck";
inline constexpr const char* ForceCacheOpenFailure = "ForceCacheOpenFailure";
inline constexpr const char* InjectBitFlip = "InjectBitFlip";
inline constexpr const char* ForceServerRediscovery = "ForceServerRediscovery";
inline constexpr const char* WrongTotalHeaderLength = "WrongTotalHeaderLength";
inline constexpr const char* TimeoutListLoginItems = "TimeoutListLoginItems";
inline constexpr const char* HeadObjectNotFoundToForbidden = "HeadObject.NotFoundToForbidden";
inline constexpr const char* AzureStoreFastSasTokenRefresh = "AzureStore.FastSasTokenRefresh";
inline constexpr const char* StorageTieringUseInstrumentedToday = "StorageTiering.UseInstrumentedToday";
inline constexpr const char* SimulateMissingCryptoKey = "SimulateMissingCryptoKey";
inline constexpr const char* IdServiceActorPrincipalCryptoRefreshInterval =
    "IdServiceActor.PrincipalCryptoRefreshInterval";
inline constexpr const char* IdServiceActorPrincipalCryptoRefreshTriggerNoJitter =
    "IdServiceActor.PrincipalCryptoRefreshTriggerNoJitter";
inline constexpr const char* IdServiceActorCryptoUnauthorizedCounter = "IdServiceActor.CryptoUnauthorizedCounter";
inline constexpr const char* ServerSessionActorDontSkipLogin = "ServerSessionActor.DontSkipLogin";
inline constexpr const char* ServerSessionActorFailedLoginConnCheckInterval =
    "ServerSessionActor.FailedLoginConnCheckInterval";
inline constexpr const char* ServerSessionActorTokenRenewCheckTime = "ServerSessionActor.TokenRenewCheckTime";
inline constexpr const char* SyncMetaDataBeforeCache = "SyncMetaDataBeforeCache";
inline constexpr const char* RemoteRekeyClientSuspendSync = "RemoteRekeyClient.SuspendSync";
inline constexpr const char* RemoteRekeyClientFailBeforeRotating = "RemoteRekeyClient.FailBeforeRotating";
inline constexpr const char* InitializeLegacyAuthentication = "InitializeLegacyAuthentication";
inline constexpr const char* UserActivityReduceThreshold = "UserActivity.ReduceThreshold";
} // namespace DebugConditionNames

namespace DebugEventNames
{
inline constexpr const char* FileSystemClientSimulateCorruption = "FileSystemClient.SimulateCorruption";
inline constexpr const char* StorageTieringPerformTieringAging = "StorageTiering.PerformTieringAging";
} // namespace DebugEventNames
