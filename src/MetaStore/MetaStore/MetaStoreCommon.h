#pragma once
// The glue between the metadata store's tuple face and its stages (which speak stored keys and values).
//
//   Init                      links every stage (top first) to the store, its neighbours and the settings
//   GetIterator               a tuple query as a stage query over App, answered by `accessor`, unboxed
//   WrapRequestBuilder        a tuple-level fetch request builder as a stored one: ranges outside App
//                             (judged by the first range) answer none without calling the builder
//   CreateStageIndexBuilder   an application index as a stored one, confined to App: records outside App
//                             or deleted (key state 1) have no entry; entries are App keys whose values
//                             carry the record's sync time, mod time and key state
//   UnboxProcResult           a stage procedure result in application terms; the data are copied, so the
//                             result outlives the stage result

#include <deque>
#include <memory>

#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreProcResult.h"
#include "MetaStore/MetaStore/MetaStoreRegistrations.h"

namespace MetaStoreCommon
{
void Init(TupleKeyStore* store, const std::deque<std::shared_ptr<MetaStoreStage>>& stages, Settings* settings);
std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query, StageAccessor* accessor);
StageRequestBuilder WrapRequestBuilder(MetaStoreRequestBuilder builder);
StageIndexBuilder CreateStageIndexBuilder(const MetaStoreIndexBuilder& builder);
MetaStoreProcResult UnboxProcResult(StageProcResult&& result);
} // namespace MetaStoreCommon
