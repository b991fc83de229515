// The audit directory's rules: which paths are the directory or inside it, the refusal of every restrict
// type for an ordinary member and for an administrator on the directory itself, below it and outside it
// (by path and by id), the two-path types, the listing filter, and the audited operations' text and paths.

#include <gtest/gtest.h>

#include "Audit/AuditOperation.h"
#include "Audit/Utils/AccessCommon.h"
#include "Audit/Utils/AuditDir.h"
#include "Common/Path/FsConstants.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
using boost::filesystem::path;

constexpr const char* REFUSED = "Authorization exception.";

enum Where
{
    TheDir,
    Below,
    Outside,
};

struct PathCase
{
    const char* text;
    Where where;
} const PATHS[] = {
    {".velor_audit", TheDir},
    {"/.VELOR_AUDIT/", TheDir},
    {"x/../.velor_audit", TheDir},
    {".velor_audit/.", TheDir},
    {"/.velor_audit/sub/..", TheDir},
    {"//.velor_audit//", TheDir},
    {".velor_audit/a", Below},
    {".Velor_Audit/sub/file.txt", Below},
    {".velor_audit//a/b", Below},
    {"team/../.velor_audit/a", Below},
    {".velor_audit2", Outside},
    {"d/.velor_audit", Outside},
    {"../.velor_audit", Outside},
    {".velor_audit/..", Outside},
    {"", Outside},
    {"/", Outside},
    {"a", Outside},
};

// The refusal of one single-path restrict type: for an ordinary member and for an administrator, on the
// directory itself and below it (outside is never refused).
struct Rule
{
    AuditRestrictType type;
    bool memberDir, memberBelow, adminDir, adminBelow;
} const RULES[] = {
    {AuditRestrictType::CreateOrOpen, true, true, true, true},
    {AuditRestrictType::Read, true, true, false, false},
    {AuditRestrictType::ReadAttributes, true, true, false, false},
    {AuditRestrictType::ModifyAttributes, true, true, true, true},
    {AuditRestrictType::DirectLink, true, true, true, true},
    {AuditRestrictType::Pin, true, true, false, false},
    {AuditRestrictType::PreHydrate, true, true, true, true},
    {AuditRestrictType::Delete, true, true, true, false},
    {static_cast<AuditRestrictType>(10), false, false, false, false},
};

bool Expected(const Rule& rule, bool isAdmin, Where where)
{
    if (where == Outside)
        return false;
    if (isAdmin)
        return where == TheDir ? rule.adminDir : rule.adminBelow;
    return where == TheDir ? rule.memberDir : rule.memberBelow;
}

std::string Label(int type, bool isAdmin, const std::string& where)
{
    return "type " + std::to_string(type) + (isAdmin ? ", administrator, " : ", member, ") + where;
}
} // namespace

TEST(AuditRestrictTest, WhichPathsAreTheDirectoryOrInsideIt)
{
    for (const PathCase& c : PATHS)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsAuditDir(path(c.text)), c.where == TheDir);
        EXPECT_EQ(IsInsideAuditDir(path(c.text)), c.where != Outside);
    }
}

TEST(AuditRestrictTest, EverySinglePathTypeForMembersAndAdministrators)
{
    for (const Rule& rule : RULES)
        for (bool isAdmin : {false, true})
            for (const PathCase& c : PATHS)
            {
                SCOPED_TRACE(Label(int(rule.type), isAdmin, c.text));
                const std::string thrown =
                    ThrownMessage([&] { CheckAuditDirAccess(rule.type, isAdmin, path(c.text), path("a")); });
                EXPECT_EQ(thrown, Expected(rule, isAdmin, c.where) ? REFUSED : NOTHING_THROWN);
            }
}

TEST(AuditRestrictTest, MoveAndLinkRefuseEitherPathInsideForEveryone)
{
    for (AuditRestrictType type : {AuditRestrictType::Move, AuditRestrictType::Link})
        for (bool isAdmin : {false, true})
            for (const PathCase& first : PATHS)
                for (const PathCase& second : PATHS)
                {
                    SCOPED_TRACE(Label(int(type), isAdmin, std::string(first.text) + " -> " + second.text));
                    const bool refused = first.where != Outside || second.where != Outside;
                    EXPECT_EQ(
                        ThrownMessage([&] { CheckAuditDirAccess(type, isAdmin, path(first.text), path(second.text)); }),
                        refused ? REFUSED : NOTHING_THROWN);
                }
    // Without a second path only the first counts.
    EXPECT_EQ(ThrownMessage([] { CheckAuditDirAccess(AuditRestrictType::Move, true, path("a")); }), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([] { CheckAuditDirAccess(AuditRestrictType::Link, true, path(".velor_audit/a")); }),
              REFUSED);
}

TEST(AuditRestrictTest, EveryTypeById)
{
    const FileId auditDir = FsConstants::GetAuditDirId();
    const FileId other(Version(3, 10));
    struct IdCase
    {
        FileId id;
        std::optional<bool> isInside;
        Where where;
    } const ids[] = {
        {auditDir, true, TheDir},
        {other, true, Below},
        {other, false, Outside},
        {other, std::nullopt, Outside},
    };
    for (const Rule& rule : RULES)
        for (bool isAdmin : {false, true})
            for (const IdCase& c : ids)
            {
                SCOPED_TRACE(Label(int(rule.type), isAdmin, ToString(c.id)));
                EXPECT_EQ(ThrownMessage([&] { CheckAuditDirAccessById(c.isInside, rule.type, isAdmin, c.id); }),
                          Expected(rule, isAdmin, c.where) ? REFUSED : NOTHING_THROWN);
            }
    for (AuditRestrictType type : {AuditRestrictType::Move, AuditRestrictType::Link})
        EXPECT_EQ(ThrownMessage([&] { CheckAuditDirAccessById(false, type, false, other); }),
                  "This operation is not implemented.");
}

TEST(AuditRestrictTest, ListingsLoseOnlyTheAuditDirectory)
{
    std::vector<FsEntry> entries(4);
    const char* const names[] = {"a", ".velor_audit", "b", "c"};
    for (size_t i = 0; i < entries.size(); ++i)
    {
        entries[i].name = names[i];
        entries[i].id = i == 1 ? FsConstants::GetAuditDirId() : FileId(Version(1, i + 1));
    }
    // An entry merely named like the directory stays: the reserved id decides.
    entries[3].name = ".velor_audit";
    FilterOutAuditEntries(&entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[2].id, FileId(Version(1, 4)));
    std::vector<FsEntry> none;
    FilterOutAuditEntries(&none);
    EXPECT_TRUE(none.empty());
}

TEST(AuditRestrictTest, AuditedOperationsTextAndRootedPaths)
{
    const char* const names[] = {"FileCreate",
                                 "FileDelete",
                                 "FileRead",
                                 "FileWritten",
                                 "DirectoryCreate",
                                 "DirectoryDelete",
                                 "Move",
                                 "SymlinkCreate",
                                 "ExtendedAttributeSet",
                                 "ExtendedAttributeDelete",
                                 "Pin",
                                 "Unpin",
                                 "PreHydrate",
                                 "Unknown"};
    for (int type = 0; type < 14; ++type)
        EXPECT_EQ(ToString(static_cast<AuditOperation::Type>(type)), names[type]) << type;
    EXPECT_EQ(ToString(static_cast<AuditOperation::Type>(255)), "Unknown");

    const AuditOperation move(AuditOperation::Move, FileId(Version(1, 2)), "a/b", path("/c"));
    EXPECT_EQ(move.path, path("/a/b"));
    EXPECT_EQ(move.target, path("/c"));
    const AuditOperation create(AuditOperation::FileCreate, FileId(Version(1, 2)), "/x");
    EXPECT_EQ(create.path, path("/x"));
    EXPECT_FALSE(create.target);
}
