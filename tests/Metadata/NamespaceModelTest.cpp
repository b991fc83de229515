// The namespace managers of both link generations against a plain tree model: random creations of each
// type (also from templates), renames, case-only renames, moves with and without a replaced entry,
// deletions, hard links (refused before V11), share marks and refused requests, each compared after every
// step through every lookup the managers answer, the listing also paged through "ReadDir" at random page
// sizes. A second run fails random commits: every operation then
// leaves the old state (it is one batch). The seed is printed; VELOR_NAMESPACE_SEED repeats a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "Common/Path/FsUtils.h"
#include "Crypto/CryptoException.h"
#include "NamespaceFixture.h"
#include "TestSupport/ThrownMessage.h"

using namespace NamespaceTest;

namespace
{
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct ModelEntry
{
    std::string name;
    LinkId link;
    FileId file;
    FsEntry::Type type = FsEntry::None;
    std::optional<std::string> target;
    bool shared = false;
};

// directory link -> lower-cased name -> entry.
struct Model
{
    std::map<LinkId, std::map<std::string, ModelEntry>> dirs;

    const ModelEntry* Find(const LinkId& link, LinkId* parent = nullptr) const
    {
        for (const auto& [dir, entries] : dirs)
            for (const auto& [lower, entry] : entries)
                if (entry.link == link)
                {
                    if (parent)
                        *parent = dir;
                    return &entry;
                }
        return nullptr;
    }
    std::vector<std::pair<LinkId, ModelEntry>> All() const
    {
        std::vector<std::pair<LinkId, ModelEntry>> all;
        for (const auto& [dir, entries] : dirs)
            for (const auto& [lower, entry] : entries)
                all.emplace_back(dir, entry);
        return all;
    }
    // `link` is `dir` or lies below it.
    bool IsSelfOrBelow(LinkId link, const LinkId& dir) const
    {
        while (true)
        {
            if (link == dir)
                return true;
            LinkId parent;
            if (!Find(link, &parent))
                return false;
            link = parent;
        }
    }
    std::vector<LinkId> LinksOf(const FileId& file) const
    {
        std::vector<LinkId> links;
        for (const auto& [dir, entry] : All())
            if (entry.file == file)
                links.push_back(entry.link);
        std::sort(links.begin(), links.end());
        return links;
    }
    void Remove(const LinkId& dir, const std::string& lower)
    {
        const ModelEntry entry = dirs[dir].at(lower);
        dirs[dir].erase(lower);
        if (entry.type == FsEntry::Dir)
        {
            // The children go with the directory: the namespace reaches them no more.
            std::vector<std::string> children;
            for (const auto& [name, child] : dirs[entry.link])
                children.push_back(name);
            for (const auto& name : children)
                Remove(entry.link, name);
            dirs.erase(entry.link);
        }
    }
};

class NamespaceModelTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    void SetUp() override
    {
        const char* fixed = std::getenv("VELOR_NAMESPACE_SEED");
        seed = fixed ? std::strtoull(fixed, nullptr, 10) : std::random_device()();
        std::cout << "seed " << seed << " (VELOR_NAMESPACE_SEED repeats it)" << std::endl;
        rng.seed(seed);
        ns = std::make_unique<Namespace>(GetParam(), nullptr, NodeId(7), nullptr, true);
        ns->M().Start(nullptr);
        model.dirs[root];
    }

    std::string RandomName()
    {
        static const char* names[] = {"a", "b", "ab", "Ab", "readme.TXT", "Dir", "x y", "\xc3\xa9t\xc3\xa9"};
        std::string name = names[rng() % (sizeof(names) / sizeof(names[0]))];
        // Random letter case: names that differ only in case are one name.
        for (char& c : name)
            if (rng() % 2 && std::isalpha(static_cast<unsigned char>(c)))
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }
    std::string RandomCase(std::string name)
    {
        for (char& c : name)
            if (std::isalpha(static_cast<unsigned char>(c)))
                c = rng() % 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
    }
    LinkId RandomDir()
    {
        auto it = model.dirs.begin();
        std::advance(it, rng() % model.dirs.size());
        return it->first;
    }
    bool RandomEntry(LinkId* dir, ModelEntry* entry)
    {
        const auto all = model.All();
        if (all.empty())
            return false;
        const auto& pick = all[rng() % all.size()];
        *dir = pick.first;
        *entry = pick.second;
        return true;
    }

    // One random operation: applied to the manager, and to the model when the manager reports success.
    void Step()
    {
        auto& m = ns->M();
        const bool v11 = GetParam() >= VolmarkV11;
        switch (rng() % 9)
        {
        case 0:
        case 1:
        {
            FileSystemManagerBase::CreateEntryParams params;
            params.type = static_cast<FsEntry::Type>(1 + rng() % 4);
            params.parent = RandomDir();
            params.name = RandomName();
            if (model.dirs[params.parent].count(Lower(params.name)))
                return; // the caller refuses a taken name
            if (params.type == FsEntry::Link)
                params.linkTarget = "../target/" + std::to_string(rng() % 100);
            const EntryKey key = m.Create(params);
            ns->PutMetadata(key.fileId);
            EXPECT_EQ(key.linkId == LinkId(key.fileId), !v11) << "ids of a link generation";
            ModelEntry entry{params.name, key.linkId, key.fileId, params.type, params.linkTarget, false};
            model.dirs[params.parent][Lower(params.name)] = entry;
            if (params.type == FsEntry::Dir)
                model.dirs[key.linkId];
            return;
        }
        case 2:
        {
            FileMetadataTemplate tmpl;
            tmpl.type = rng() % 2 ? FsEntry::File : FsEntry::Dir;
            const LinkId parent = RandomDir();
            const std::string name = RandomName();
            if (model.dirs[parent].count(Lower(name)))
                return;
            tmpl.path = boost::filesystem::path("/some/where") / name;
            tmpl.entryKey = ns->crypto->GenerateCryptoKey();
            LinkId anyDir;
            ModelEntry existing;
            if (rng() % 4 == 0 && RandomEntry(&anyDir, &existing))
            {
                // An id already in use is refused and nothing is written.
                tmpl.fileId = FileId(existing.link.GetVersion());
                EXPECT_EQ(ThrownMessage([&] { m.CreateFromTemplate(tmpl, parent.ToFileId()); }),
                          "Duplicating id: " + ToString(tmpl.fileId));
                return;
            }
            tmpl.fileId = FileId(Version(NodeId(99), ++templateIds));
            const EntryKey key = m.CreateFromTemplate(tmpl, parent.ToFileId());
            ns->PutMetadata(key.fileId);
            EXPECT_EQ(key.fileId, tmpl.fileId);
            EXPECT_EQ(key.linkId, LinkId(tmpl.fileId));
            model.dirs[parent][Lower(name)] = ModelEntry{name, key.linkId, key.fileId, tmpl.type, std::nullopt, false};
            if (tmpl.type == FsEntry::Dir)
                model.dirs[key.linkId];
            return;
        }
        case 3:
        case 4:
        {
            LinkId srcDir;
            ModelEntry moved;
            if (!RandomEntry(&srcDir, &moved))
                return;
            // A case-only rename now and then; otherwise any directory outside the moved entry.
            const bool caseOnly = rng() % 4 == 0;
            const LinkId dstDir = caseOnly ? srcDir : RandomDir();
            if (moved.type == FsEntry::Dir && model.IsSelfOrBelow(dstDir, moved.link))
                return;
            const std::string newName = caseOnly ? RandomCase(moved.name) : RandomName();
            FileSystemManagerBase::MoveEntryParams params;
            params.srcParent = srcDir;
            params.dstParent = dstDir;
            params.moved = {moved.link, moved.file, moved.type};
            params.srcPath = boost::filesystem::path("/p") / moved.name;
            params.dstPath = boost::filesystem::path("/q") / newName;
            auto& dst = model.dirs[dstDir];
            auto taken = dst.find(Lower(newName));
            if (taken != dst.end())
            {
                const ModelEntry& replaced = taken->second;
                // The caller replaces only files and empty directories.
                if (replaced.type == FsEntry::Dir && !model.dirs[replaced.link].empty())
                    return;
                params.replaced = {replaced.link, replaced.file, replaced.type};
            }
            m.MoveEntry(params);
            const std::string oldLower = Lower(moved.name);
            if (taken != dst.end() && taken->second.link != moved.link)
                model.Remove(dstDir, Lower(newName));
            model.dirs[srcDir].erase(oldLower);
            moved.name = newName;
            model.dirs[dstDir][Lower(newName)] = moved;
            return;
        }
        case 5:
        {
            LinkId dir;
            ModelEntry entry;
            // The caller removes a directory once it is empty (a recursive delete purges entry by entry).
            if (!RandomEntry(&dir, &entry) || (entry.type == FsEntry::Dir && !model.dirs[entry.link].empty()))
                return;
            m.DeleteEntry(entry.link, entry.file, entry.type);
            model.Remove(dir, Lower(entry.name));
            return;
        }
        case 6:
        {
            LinkId dir;
            ModelEntry entry;
            if (!RandomEntry(&dir, &entry) || entry.type != FsEntry::File)
                return;
            FileSystemManagerBase::CreateHardLinkParams params{entry.link, entry.file, RandomDir(), RandomName()};
            if (!v11)
            {
                EXPECT_EQ(ThrownMessage([&] { m.CreateHardLink(params); }),
                          "Hard links are not supported on this volmark version.");
                return;
            }
            if (model.dirs[params.newParent].count(Lower(params.newName)))
                return;
            const EntryKey key = m.CreateHardLink(params);
            EXPECT_EQ(key.fileId, entry.file);
            EXPECT_EQ(key.key, ns->crypto->GetFwdCryptoKey(entry.link));
            model.dirs[params.newParent][Lower(params.newName)] =
                ModelEntry{params.newName, key.linkId, entry.file, FsEntry::File, std::nullopt, false};
            return;
        }
        case 7:
        {
            LinkId dir;
            ModelEntry entry;
            if (!RandomEntry(&dir, &entry))
                return;
            auto& stored = model.dirs[dir][Lower(entry.name)];
            if (rng() % 2)
            {
                m.ShareGranted(entry.link.ToFileId(), boost::uuids::uuid{});
                stored.shared = true;
            }
            else
            {
                const bool last = rng() % 2;
                m.ShareRevoked(entry.link.ToFileId(), boost::uuids::uuid{}, last);
                if (last)
                    stored.shared = false;
            }
            return;
        }
        default:
        {
            // Refused requests change nothing: a deletion or a move of a link that does not exist.
            const LinkId ghost(Version(NodeId(55), 1 + rng() % 1000));
            EXPECT_EQ(ThrownMessage([&] { m.DeleteEntry(ghost, ghost.ToFileId(), FsEntry::File); }), "Invalid key.");
            FileSystemManagerBase::MoveEntryParams params;
            params.srcParent = RandomDir();
            params.dstParent = RandomDir();
            params.moved = {ghost, ghost.ToFileId(), FsEntry::File};
            params.srcPath = "/p/ghost-that-is-not-there";
            params.dstPath = "/q/elsewhere";
            EXPECT_EQ(ThrownMessage([&] { m.MoveEntry(params); }), "Invalid key.");
            return;
        }
        }
    }

    void Compare()
    {
        auto& m = ns->M();
        for (const auto& [dir, entries] : model.dirs)
        {
            std::multiset<std::tuple<std::string, LinkId, FileId, int>> expected, actual;
            for (const auto& [lower, e] : entries)
                expected.emplace(e.name, e.link, e.file, e.type);
            for (const auto& item : m.QueryDir(dir))
                actual.emplace(item.name, item.linkId, item.fileId, item.type);
            ASSERT_EQ(actual, expected) << "listing of " << dir;
            // The same listing in pages of a random size, each no larger than asked, until no cursor is left.
            const MaxKeys pageSize = rng() % 5 == 0 ? 1000 : 1 + rng() % 4;
            std::multiset<std::tuple<std::string, LinkId, FileId, int>> paged;
            Tuple cursor;
            size_t pages = 0;
            do
            {
                ReadDirResult page = m.QueryDirBulk(dir, cursor, pageSize);
                ASSERT_LE(page.entries.size(), pageSize);
                for (const FsEntry& e : page.entries)
                {
                    EXPECT_EQ(e.size, 10u) << e.name;
                    paged.emplace(e.name, e.linkId, e.id, e.type);
                }
                cursor = std::move(page.cursor);
                ASSERT_LE(++pages, entries.size() + 1) << "the pages must come to an end";
            } while (!cursor.IsEmpty());
            ASSERT_EQ(paged, expected) << "paged listing of " << dir << " in pages of " << pageSize;
            for (const auto& [lower, e] : entries)
            {
                std::string stored;
                LinkId link;
                FileId file;
                FsEntry::Type type = FsEntry::None;
                ASSERT_TRUE(m.TryGetEntryInfoByName(dir, RandomCase(e.name), &stored, &link, &file, &type, nullptr))
                    << e.name;
                EXPECT_EQ(stored, e.name);
                EXPECT_EQ(link, e.link);
                EXPECT_EQ(file, e.file);
                EXPECT_EQ(type, e.type);
                FileId parent;
                std::string name;
                ASSERT_TRUE(m.TryGetEntryInfo(e.link.ToFileId(), FsEntryHints(), &parent, &name));
                EXPECT_EQ(LinkId(parent), dir);
                EXPECT_EQ(name, e.name);
                EXPECT_EQ(LinkId(m.GetParentId(e.link.ToFileId())), dir);
                EXPECT_EQ(m.GetSharedTo(e.link.ToFileId(), nullptr), e.shared) << e.name;
                if (e.type == FsEntry::Link)
                {
                    boost::filesystem::path target;
                    ASSERT_TRUE(m.GetLinkPath(e.link.ToFileId(), &target));
                    EXPECT_EQ(target.string(), *e.target);
                }
                const std::vector<LinkId> links =
                    GetParam() >= VolmarkV11 ? model.LinksOf(e.file) : std::vector<LinkId>{LinkId(e.file)};
                std::vector<LinkId> stored_links = m.GetLinkIds(e.file);
                std::sort(stored_links.begin(), stored_links.end());
                EXPECT_EQ(stored_links, links) << e.name;
                EXPECT_EQ(m.GetNumLinkIds(e.file), links.size());
            }
        }
    }

    uint64_t seed = 0;
    std::mt19937_64 rng;
    std::unique_ptr<Namespace> ns;
    Model model;
    const LinkId root{FsConstants::GetRootId()};
    uint64_t templateIds = 0;
};

TEST_P(NamespaceModelTest, RandomOperationsMatchATreeModel)
{
    for (int step = 0; step < 300 && !HasFailure(); ++step)
    {
        Step();
        Compare();
    }
}

TEST_P(NamespaceModelTest, AFailedCommitLeavesTheOldState)
{
    for (int step = 0; step < 300 && !HasFailure(); ++step)
    {
        // Every third step the operation's commit fails; the model then stays as it was.
        const Model before = model;
        if (rng() % 3 == 0)
            ns->failing->failAt = ns->failing->commits + 1;
        try
        {
            Step();
        }
        catch (const CommitFailure&)
        {
            model = before;
        }
        ns->failing->failAt = 0;
        Compare();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, NamespaceModelTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
} // namespace
