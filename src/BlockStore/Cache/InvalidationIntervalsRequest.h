#pragma once
// BlockStore::InvalidationIntervalsRequest: the stale block intervals of one file in the disk data cache.
// One question goes to the stage below for every cached block of the file (none for a file without a
// cached page); the pages are read again after the answer, and only pages that were part of the question
// are judged, so a page mapped meanwhile stays. A page is stale when the version the file's layout records
// for its block differs from the page's (node id and counter).
//
//   entries (asked)   1:v1  3:v3'  5:v5   9:v9'          pages now   0  1  3  5  7  9
//   FilterOutIrrelevantPages  ->  pages 3 and 9 (0, 7: not asked; 1, 5: current)
//   ToConsecutiveBlockIntervals  ->  [3, 4) [9, 10)
//
// Static only; runs on the data cache actor's coroutine and suspends while the stage below answers.

#include <list>
#include <vector>

#include "BlockStore/Cache/PageDescriptor.h"
#include "BlockStore/Common/BlockVersion.h"
#include "Common/BasicTypes/Interval.h"
#include "Common/FileId/FileId.h"

namespace BlockStore
{

class CacheBase;
struct BlockVersionRequest;

class InvalidationIntervalsRequest
{
public:
    // The stale intervals of the file's live data, in ascending order. Failures of the stage below (and a
    // cancellation of the calling coroutine) propagate.
    static std::list<Interval<unsigned int>> AwaitGet(CacheBase* engine, const FileId& file);
    // One entry per cached page of the file in block order, with the page's version; false without one.
    static bool PopulateVersionRequest(CacheBase* engine, BlockVersionRequest* request);
    static std::list<Interval<unsigned int>> CalculateInvalidationRanges(CacheBase* engine,
                                                                         BlockVersionRequest* request);
    // Keeps the pages (ascending) whose block was asked (`entries`, ascending) with another version.
    static void FilterOutIrrelevantPages(const std::vector<BlockVersion>& entries, std::list<PageDescriptor>* pages);
    // Runs of consecutive block ids as half-open intervals.
    static std::list<Interval<unsigned int>> ToConsecutiveBlockIntervals(const std::list<PageDescriptor>& pages);
};

} // namespace BlockStore
