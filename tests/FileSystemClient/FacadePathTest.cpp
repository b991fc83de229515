// The paths the file system actor receives from the facade: every root point form x the NFD flag x the
// formats around the link-target rule x caller paths, for an entry path (root point in front, then NFD when
// the flag is set) and for a symbolic link's target (never the root point; NFD from V8 on, whatever the
// flag). The NFD goldens are Python's unicodedata.normalize("NFD", ...) of the same texts. Then the paths
// the facade hands back: entry paths and the pinned and pre-hydrated roots, without the root point.

#include <gtest/gtest.h>

#include "FileSystemClient/FacadeFixture.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
using path = boost::filesystem::path;

// "é" precomposed, and its NFD form "e" + U+0301.
constexpr const char* E_ACUTE = "\xc3\xa9";
constexpr const char* E_ACUTE_NFD = "e\xcc\x81";

struct PathCase
{
    std::string rootPoint;
    std::string caller;
    std::string joined; // after the root point, before NFD
};

const std::vector<PathCase>& PathCases()
{
    static const std::vector<PathCase> cases = {
        {"", "a", "a"},
        {"", "/a", "/a"},
        {"", "../x", "../x"},
        {"", E_ACUTE, E_ACUTE},
        {"team", "a", "team/a"},
        {"team", "/a", "team/a"},
        {"team", "../x", "team/../x"},
        {"team", E_ACUTE, std::string("team/") + E_ACUTE},
        {"team/", "a", "team/a"},
        {"team/", "/a", "team//a"},
        {"team/", "../x", "team/../x"},
        {"team/", E_ACUTE, std::string("team/") + E_ACUTE},
    };
    return cases;
}

std::string Nfd(const std::string& text)
{
    std::string out = text;
    for (size_t at; (at = out.find(E_ACUTE)) != std::string::npos;)
        out.replace(at, 2, E_ACUTE_NFD);
    return out;
}
} // namespace

TEST(FacadePathTest, EntryPathsAndLinkTargetsForEveryRootPointFlagAndFormat)
{
    for (VolmarkVersion version : {VolmarkV7, VolmarkV8, VolmarkV11})
        for (bool useNfd : {false, true})
        {
            FacadeFixture f(FacadeFixture::Options{version, useNfd, false, 0, false});
            for (const PathCase& c : PathCases())
            {
                SCOPED_TRACE("V" + std::to_string(version) + (useNfd ? " NFD" : "") + " root point '" + c.rootPoint +
                             "' path '" + c.caller + "'");
                f.facade->OnRootPointChanged(c.rootPoint);
                f.recorder->Clear();
                f.facade->GetEntry(c.caller, 0);
                f.facade->CreateLink(c.caller, "l");
                const std::vector<CallRecord> calls = f.recorder->Calls();
                ASSERT_EQ(calls.size(), 2u);
                EXPECT_EQ(calls[0].args[0], useNfd ? Nfd(c.joined) : c.joined);
                EXPECT_EQ(calls[1].args[0], version >= VolmarkV8 ? Nfd(c.caller) : c.caller);
                const std::string link = c.rootPoint.empty() ? "l" : "team/l";
                EXPECT_EQ(calls[1].args[1], link);
            }
        }
}

TEST(FacadePathTest, NfdGoldensOfUnicodeNormalisation)
{
    // Python's unicodedata: the angstrom sign, a Hangul syllable and a ligature (compatibility only: kept).
    const std::pair<std::string, std::string> goldens[] = {
        {"\xe2\x84\xab", "A\xcc\x8a"},
        {"\xed\x95\x9c", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"},
        {"\xef\xac\x81", "\xef\xac\x81"},
        {"caf\xc3\xa9/\xc3\xa9t\xc3\xa9", "cafe\xcc\x81/e\xcc\x81te\xcc\x81"},
    };
    FacadeFixture f(FacadeFixture::Options{VolmarkV11, true, false, 0, false});
    for (const auto& [caller, nfd] : goldens)
    {
        f.recorder->Clear();
        f.facade->FileExists(caller);
        EXPECT_EQ(f.recorder->CallsOf("FileExists").at(0).args[0], nfd) << caller;
    }
    // A text that is not UTF-8 fails before the watch: nothing reaches the actor, nothing is counted.
    f.recorder->Clear();
    EXPECT_EQ(ThrownMessage([&] { f.facade->FileExists("bad\xff"); }), "Invalid UTF-8 text");
    EXPECT_TRUE(f.recorder->Calls().empty());
    EXPECT_EQ(f.facade->GetPerformance().operations[FileSystemPerformance::All].failures, 0u);
}

TEST(FacadePathTest, PathsHandedBackLoseTheRootPoint)
{
    FacadeFixture f;
    const FileId id(Version(1, 7));
    f.facade->OnRootPointChanged("team");

    f.recorder->Answer("GetEntryPath", path("team/a/b"));
    EXPECT_EQ(f.facade->GetEntryPath(id, 4), path("a/b"));
    f.recorder->Answer("GetEntryPath", path(""));
    EXPECT_EQ(f.facade->GetEntryPath(id, 4), path(""));
    f.recorder->Answer("GetEntryPath", path("other/a"));
    EXPECT_EQ(ThrownMessage([&] { f.facade->GetEntryPath(id, 4); }), "Invalid argument");

    // The root point is matched without regard to case, as the volmark's names are.
    const std::vector<std::pair<std::string, std::string>> pinnedPaths = {
        {"team/a/b", "a/b"}, {"team", ""}, {"Team/c", "c"}, {"other/x", "other/x"}, {"", ""}};
    std::vector<PinnedEntryInfo> answer;
    for (const auto& [given, expected] : pinnedPaths)
        answer.push_back({given, id, 1});
    f.recorder->Answer("GetPinnedRootsInfo", answer);
    const std::vector<PinnedEntryInfo> pinned = f.facade->GetPinnedRootsInfo();
    ASSERT_EQ(pinned.size(), pinnedPaths.size());
    for (size_t i = 0; i < pinned.size(); ++i)
    {
        EXPECT_EQ(pinned[i].path, pinnedPaths[i].second) << pinnedPaths[i].first;
        EXPECT_EQ(pinned[i].kind, 1);
        EXPECT_EQ(pinned[i].id, id);
    }

    // The pre-hydrated roots the same way, so that a caller can feed them back without a second root point.
    f.recorder->Answer("GetPreHydrationRoots",
                       std::vector<PreHydrationEntryInfo>{{id, PreHydrationState::InProgress, "team/a/c"},
                                                          {id, PreHydrationState::InProgress, "teamwork/d"}});
    const std::vector<PreHydrationEntryInfo> roots = f.facade->GetPreHydrationRoots();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].path, "a/c");
    EXPECT_EQ(roots[1].path, "teamwork/d");
    f.recorder->Clear();
    f.facade->PreHydrate(roots[0].path);
    EXPECT_EQ(f.recorder->CallsOf("PreHydrate").at(0).args[0], "team/a/c");

    // Without a root point nothing changes.
    f.facade->OnRootPointChanged("");
    f.recorder->Answer("GetEntryPath", path("team/a"));
    EXPECT_EQ(f.facade->GetEntryPath(id, 4), path("team/a"));
}
