// Which cached pages an invalidation drops: the merge of the versions the stage below reports with the
// pages mapped now, and the runs of blocks they make.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "BlockStore/Cache/InvalidationIntervalsRequest.h"

using namespace BlockStore;

namespace
{
Version V(uint64_t counter, uint32_t node = 1)
{
    return Version(NodeId{node}, counter);
}

std::string Text(const std::list<PageDescriptor>& pages)
{
    std::string text;
    for (const PageDescriptor& page : pages)
        text += std::to_string(page.blockId) + " ";
    return text;
}

std::string Text(const std::list<Interval<unsigned int>>& intervals)
{
    std::string text;
    for (const auto& interval : intervals)
        text += "[" + std::to_string(interval.begin) + "," + std::to_string(interval.end) + ") ";
    return text;
}
} // namespace

TEST(InvalidationIntervalsTest, OnlyAskedPagesWithAnotherVersionAreStale)
{
    struct Case
    {
        const char* name;
        std::vector<BlockVersion> entries;
        // Pages now: block and version.
        std::vector<std::pair<uint32_t, Version>> pages;
        std::string stale;
        std::string intervals;
    };
    const std::vector<Case> cases = {
        {"nothing asked", {}, {{1, V(1)}}, "", ""},
        {"no page left", {{1, V(2)}}, {}, "", ""},
        {"all current", {{0, V(1)}, {1, V(1)}}, {{0, V(1)}, {1, V(1)}}, "", ""},
        {"another node, same counter", {{4, V(7, 2)}}, {{4, V(7, 1)}}, "4 ", "[4,5) "},
        {"blocks 3 4 5 9 of 0-9 changed",
         {{0, V(1)}, {1, V(1)}, {2, V(1)}, {3, V(2)}, {4, V(2)}, {5, V(2)}, {6, V(1)}, {7, V(1)}, {8, V(1)}, {9, V(2)}},
         {{0, V(1)}, {1, V(1)}, {2, V(1)}, {3, V(1)}, {4, V(1)}, {5, V(1)}, {6, V(1)}, {7, V(1)}, {8, V(1)}, {9, V(1)}},
         "3 4 5 9 ",
         "[3,6) [9,10) "},
        {"a page mapped meanwhile is not judged",
         {{3, V(2)}, {9, V(2)}},
         {{3, V(1)}, {7, V(1)}, {9, V(1)}},
         "3 9 ",
         "[3,4) [9,10) "},
        {"an asked page evicted meanwhile is skipped",
         {{3, V(2)}, {4, V(2)}, {5, V(2)}},
         {{3, V(1)}, {5, V(1)}},
         "3 5 ",
         "[3,4) [5,6) "},
        {"pages before and after the question", {{5, V(2)}}, {{2, V(1)}, {5, V(1)}, {8, V(1)}}, "5 ", "[5,6) "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::list<PageDescriptor> pages;
        for (const auto& [block, version] : c.pages)
        {
            PageDescriptor page;
            page.blockId = block;
            page.version = version;
            pages.push_back(page);
        }
        InvalidationIntervalsRequest::FilterOutIrrelevantPages(c.entries, &pages);
        EXPECT_EQ(Text(pages), c.stale);
        EXPECT_EQ(Text(InvalidationIntervalsRequest::ToConsecutiveBlockIntervals(pages)), c.intervals);
    }
}
