// The path manager against a plain tree, one random sequence per format (seed printed; VELOR_SEED repeats
// one): creations, deletions, moves and case-only renames of files, directories and symbolic links (chains
// of up to 17), resolutions in random letter case with and without following the last link, full paths and
// parents of ids, and share resets. Two path managers sit over the same real namespace manager, one with
// the cache and one without; every answer of both must equal the tree's (case-insensitive names, link
// targets from the root, the same link limits), and the cached manager's hits and inserts must add up to
// the walks of the uncached one, with as many failed walks. Two views: a user holding the root, and one
// holding only sibling and nested shares under a virtual root (changes then happen inside the shares).

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

#include "Common/Encoding/Utf8.h"
#include "Common/Path/FsUtils.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "PathTestSupport.h"
#include "TestSupport/TestSeed.h"

using namespace PathTest;

namespace
{
// The plain tree: names matched by their lower-cased form, links resolved from the root.
struct Node
{
    std::string name;
    FsEntry::Type type = FsEntry::Dir;
    std::string target;
    LinkId link;
    FileId file;
    Node* parent = nullptr;
    // A virtual directory or shared folder of the user's view: never deleted or moved.
    bool fixed = false;
    // New entries may go below it (the user reaches it through a share, or holds the root).
    bool writable = true;
    std::map<std::string, std::unique_ptr<Node>> children;

    boost::filesystem::path Path() const
    {
        if (!parent)
            return {};
        return parent->Path() / name;
    }
};

enum class Outcome
{
    Found,
    Missing,
    TooDeep,
};

class Tree
{
public:
    Tree()
    {
        root.link = LinkId(FsConstants::GetRootId());
        root.file = FsConstants::GetRootId();
    }

    // Resolves a normalised, lower-cased path as the resolver does.
    Outcome Resolve(const boost::filesystem::path& path, bool followLast, Node** out)
    {
        boost::filesystem::path working = path;
        for (uint32_t pass = 0;; ++pass)
        {
            if (pass >= 16)
                return Outcome::TooDeep;
            if (FsUtils::IsRootPath(working))
            {
                *out = &root;
                return Outcome::Found;
            }
            Node* dir = nullptr;
            const Outcome walked = Directory(working.parent_path(), &dir);
            if (walked != Outcome::Found)
                return walked;
            Node* entry = Child(dir, working.filename().string());
            if (!entry)
                return Outcome::Missing;
            if (followLast && entry->type == FsEntry::Link)
            {
                std::string next = ToLower(entry->target);
                next.erase(0, std::min(next.size(), next.find_first_not_of('/')));
                working = next;
                continue;
            }
            *out = entry;
            return Outcome::Found;
        }
    }

    static Node* Child(Node* dir, const std::string& name)
    {
        auto found = dir->children.find(ToLower(name));
        return found == dir->children.end() ? nullptr : found->second.get();
    }

    Node* Add(Node* dir, const std::string& name, FsEntry::Type type, const std::string& target, const EntryKey& key)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        node->type = type;
        node->target = target;
        node->link = key.linkId;
        node->file = key.fileId;
        node->parent = dir;
        Node* raw = node.get();
        dir->children[ToLower(name)] = std::move(node);
        return raw;
    }

    void Collect(Node* node, std::vector<Node*>* all)
    {
        all->push_back(node);
        for (auto& [lower, child] : node->children)
            Collect(child.get(), all);
    }

    Node root;

private:
    Outcome Directory(const boost::filesystem::path& path, Node** out)
    {
        if (path.empty())
        {
            *out = &root;
            return Outcome::Found;
        }
        std::deque<std::string> components;
        for (const auto& element : path)
            components.push_back(element.string());
        Node* current = &root;
        uint32_t links = 0;
        while (!components.empty())
        {
            const std::string component = components.front();
            components.pop_front();
            if (component.find_first_not_of('/') == std::string::npos)
                continue;
            Node* entry = Child(current, component);
            if (!entry || entry->type == FsEntry::File)
                return Outcome::Missing;
            if (entry->type == FsEntry::Link)
            {
                if (links >= 16)
                    return Outcome::TooDeep;
                ++links;
                std::vector<std::string> inserted;
                for (const auto& element : boost::filesystem::path(entry->target))
                    inserted.push_back(element.string());
                components.insert(components.begin(), inserted.begin(), inserted.end());
                current = &root;
                continue;
            }
            current = entry;
        }
        *out = current;
        return Outcome::Found;
    }
};

const char* const Names[] = {"a", "B", "c", "Dd", "e1", "F"};

// The format, and whether the user holds the root or only shares: Shared/S1 beside Projects/S2 with
// Projects/S2/Nested inside it, so the virtual root shows Shared and Projects, Projects shows S2.
class PathResolverModelTest : public ::testing::TestWithParam<std::tuple<VolmarkVersion, bool>>
{
};
} // namespace

TEST_P(PathResolverModelTest, CachedAndUncachedAgreeWithAPlainTree)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << " (VELOR_SEED=" << seed << " repeats it)" << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
    auto mixCase = [&](const std::string& text)
    {
        std::string out = text;
        for (char& ch : out)
            if (random() % 2)
                ch = static_cast<char>(std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch)
                                                                                    : std::toupper(ch));
        return out;
    };

    const auto [version, sharesOnly] = GetParam();
    Volume volume(version);
    Tree tree;
    std::vector<ShareAccess> shares;
    if (sharesOnly)
    {
        auto admin = volume.MakeManager(false);
        tree.root.writable = false;
        Node* parent = &tree.root;
        for (const char* path : {"Shared", "Shared/S1", "Projects", "Projects/S2", "Projects/S2/Nested"})
        {
            const EntryKey key = volume.Make({admin.get()}, path, FsEntry::Dir);
            const std::string name = boost::filesystem::path(path).filename().string();
            const std::string parentPath = boost::filesystem::path(path).parent_path().string();
            Node* dir = nullptr;
            tree.Resolve(ToLower(parentPath), false, &dir);
            Node* node = tree.Add(dir, name, FsEntry::Dir, "", key);
            const bool shared = name != "Shared" && name != "Projects";
            node->fixed = true;
            node->writable = shared;
            // Above and at the visible shares the user holds no key of the parent; the view still carries
            // each folder's own file id, read from the link's records.
            if (shared)
            {
                ShareAccess share;
                share.root = key.linkId.ToFileId();
                share.name = name;
                share.access.fwdKey = volume.ns.crypto->GetFwdCryptoKey(key.linkId);
                share.access.bwdKey = volume.ns.crypto->GetBwdCryptoKey(key.linkId, FsEntryHints{});
                share.access.permissions = Permissions{Permission::Full};
                share.principals = {{{1}, Permissions{Permission::Full}}};
                shares.push_back(share);
            }
            (void)parent;
        }
    }
    auto cached = volume.MakeManager(false, shares);
    auto uncached = volume.MakeManager(true, shares);
    std::vector<PathManager*> both{cached.get(), uncached.get()};

    auto allNodes = [&]
    {
        std::vector<Node*> all;
        tree.Collect(&tree.root, &all);
        return all;
    };
    // A path of an existing node, or one with a made-up last component.
    auto somePath = [&](bool existing)
    {
        std::vector<Node*> all = allNodes();
        boost::filesystem::path path = all[pick(all.size())]->Path();
        if (!existing)
            path /= Names[pick(std::size(Names))];
        return path;
    };
    // A new name below a node where entries may be made, or the path of a node that may be moved or deleted.
    auto changeablePath = [&](bool existing)
    {
        std::vector<Node*> all;
        for (Node* node : allNodes())
            if (existing ? !node->fixed && node != &tree.root : node->writable)
                all.push_back(node);
        if (all.empty())
            return boost::filesystem::path();
        boost::filesystem::path path = all[pick(all.size())]->Path();
        if (!existing)
            path /= Names[pick(std::size(Names))];
        return path;
    };
    // The outcome of one path manager, as the tree's outcome.
    auto resolve = [&](PathManager* pm, const std::string& path, uint8_t flags, FsEntry* entry)
    {
        try
        {
            return pm->TryGetInfo(FsUtils::NormalizePath(path), flags, entry) ? Outcome::Found : Outcome::Missing;
        }
        catch (const SymlinkTooDeepException&)
        {
            return Outcome::TooDeep;
        }
    };
    auto checkResolve = [&](const std::string& path, bool follow)
    {
        Node* expected = nullptr;
        const Outcome outcome = tree.Resolve(ToLower(path), follow, &expected);
        for (PathManager* pm : both)
        {
            FsEntry entry;
            ASSERT_EQ(resolve(pm, path, follow ? ResolveLink : 0, &entry), outcome) << path << " follow " << follow;
            if (outcome != Outcome::Found)
                continue;
            EXPECT_EQ(entry.linkId, expected->link) << path;
            EXPECT_EQ(entry.id, expected->file) << path;
            EXPECT_EQ(entry.type, expected->type) << path;
            EXPECT_EQ(entry.name, expected->name) << path;
        }
    };
    // The exception text each manager throws for a check, or NOTHING_THROWN.
    auto thrown = [&](const std::function<void(PathManager*)>& check)
    {
        std::vector<std::string> texts;
        for (PathManager* pm : both)
        {
            try
            {
                check(pm);
                texts.push_back("");
            }
            catch (const std::exception& e)
            {
                texts.push_back(GetExceptionInnerWhat(e));
            }
        }
        EXPECT_EQ(texts[0], texts[1]);
        return texts[0];
    };
    // What the creation checks must say for `path` (normalised, caller's case).
    auto expectedCreate = [&](const boost::filesystem::path& path, const FileId& allowed, Node** dir) -> std::string
    {
        const Outcome parent = tree.Resolve(ToLower(path.parent_path().string()), true, dir);
        if (parent == Outcome::TooDeep)
            return "Too many levels of symbolic links.";
        if (parent == Outcome::Missing)
            return "The path is invalid.";
        if ((*dir)->type != FsEntry::Dir)
            return "This is not a directory.";
        Node* taken = Tree::Child(*dir, path.filename().string());
        if (taken && !(taken->file == allowed && !allowed.IsNil()))
            return taken->type == FsEntry::Dir ? "There is a directory already present."
                                               : "There is a file already present.";
        return "";
    };

    const int operations = 1500;
    int checks = 0;
    // The cached manager's hits and inserts add up to the uncached one's walks, with as many failures,
    // after every operation: a stale cache entry that answers a walk differently shows at once.
    auto countersAgree = [&]
    {
        const ResolverPerformance withCache = cached->GetResolverPerformance();
        const ResolverPerformance withoutCache = uncached->GetResolverPerformance();
        return withoutCache.cacheHits == 0 &&
               withCache.cacheHits + withCache.cacheInserts == withoutCache.cacheInserts &&
               withCache.traverseFailures == withoutCache.traverseFailures;
    };
    std::string last;
    for (int op = 0; op < operations && !::testing::Test::HasFatalFailure(); ++op)
    {
        ASSERT_TRUE(countersAgree()) << "after operation " << op << ": " << last;
        const size_t kind = pick(100);
        last = "kind " + std::to_string(kind);
        if (kind < 30)
        {
            // Create a file, directory or link under some path.
            const boost::filesystem::path path = changeablePath(false);
            const size_t what = pick(10);
            const FsEntry::Type type = what < 4 ? FsEntry::Dir : what < 7 ? FsEntry::File : FsEntry::Link;
            std::string target;
            if (type == FsEntry::Link)
            {
                // Chains form when targets name other links; now and then from the root or dangling.
                target = somePath(pick(5) != 0).string();
                if (pick(4) == 0)
                    target = "/" + target;
            }
            Node* dir = nullptr;
            const std::string expected = expectedCreate(path, FileId(), &dir);
            // A link may lead out of the shares into a virtual directory, where the user makes nothing.
            if (expected.empty() && !dir->writable)
                continue;
            const std::string text = mixCase(path.parent_path().string());
            const boost::filesystem::path given = boost::filesystem::path(text) / path.filename();
            last = " create " + given.string() + " -> " + target;
            LinkId parents[2];
            int at = 0;
            ASSERT_EQ(thrown([&](PathManager* pm) { pm->CreateEntry(given, false, &parents[at++]); }), expected)
                << given;
            if (!expected.empty())
                continue;
            ASSERT_EQ(parents[0], dir->link);
            FileSystemManagerBase::CreateEntryParams params;
            params.type = type;
            params.parent = parents[0];
            params.name = path.filename().string();
            if (type == FsEntry::Link)
                params.linkTarget = target;
            tree.Add(dir, params.name, type, target, volume.ns.M().Create(params));
        }
        else if (kind < 40)
        {
            // Delete some entry (the path managers refuse a non-empty directory).
            const boost::filesystem::path path = changeablePath(true);
            if (path.empty())
                continue;
            Node* node = nullptr;
            if (tree.Resolve(ToLower(path.string()), false, &node) != Outcome::Found)
                continue;
            const FsEntry entry = cached->GetEntry(mixCase(path.string()), 0);
            uncached->GetEntry(path, 0);
            const std::string expected = !node->children.empty() ? "The directory is not empty." : "";
            last = " delete " + path.string();
            ASSERT_EQ(thrown([&](PathManager* pm) { pm->DeleteEntry(entry, mixCase(path.string())); }), expected);
            if (!expected.empty())
                continue;
            volume.ns.M().DeleteEntry(entry.linkId, entry.id, entry.type);
            node->parent->children.erase(ToLower(node->name));
        }
        else if (kind < 55)
        {
            // Move or rename (a change of case now and then) some entry.
            const boost::filesystem::path source = changeablePath(true);
            if (source.empty())
                continue;
            Node* node = nullptr;
            if (tree.Resolve(ToLower(source.string()), false, &node) != Outcome::Found)
                continue;
            boost::filesystem::path destination;
            if (pick(3) == 0)
                destination = source.parent_path() / mixCase(source.filename().string());
            else
                destination = changeablePath(false);
            // A directory never moves below itself (the actor refuses that before it asks).
            Node* up = nullptr;
            bool below = false;
            if (tree.Resolve(ToLower(destination.parent_path().string()), true, &up) == Outcome::Found)
                for (Node* n = up; n; n = n->parent)
                    below = below || n == node;
            if (below)
                continue;
            const FsEntry entry = cached->GetEntry(source, 0);
            uncached->GetEntry(source, 0);
            Node* dir = nullptr;
            const std::string expected = expectedCreate(destination, entry.id, &dir);
            if (expected.empty() && !dir->writable)
                continue;
            last = " move " + source.string() + " to " + destination.string();
            ASSERT_EQ(
                thrown([&](PathManager* pm) { pm->MoveEntry(entry, mixCase(source.string()), destination, false); }),
                expected)
                << source << " -> " << destination;
            if (!expected.empty())
                continue;
            FileSystemManagerBase::MoveEntryParams params;
            params.srcParent = node->parent->link;
            params.dstParent = dir->link;
            params.moved = {entry.linkId, entry.id, entry.type};
            if (Tree::Child(dir, destination.filename().string()) == node)
                params.replaced = params.moved;
            params.srcPath = source;
            params.dstPath = destination;
            volume.ns.M().MoveEntry(params);
            std::unique_ptr<Node> owned = std::move(node->parent->children[ToLower(node->name)]);
            node->parent->children.erase(ToLower(node->name));
            owned->name = destination.filename().string();
            owned->parent = dir;
            dir->children[ToLower(owned->name)] = std::move(owned);
        }
        else if (kind < 90)
        {
            boost::filesystem::path path = somePath(pick(4) != 0);
            if (pick(2) == 0)
            {
                // Through a link to a directory: the link's path, then a path below the directory it names.
                std::vector<Node*> all = allNodes();
                std::vector<std::pair<Node*, Node*>> links;
                for (Node* node : all)
                {
                    Node* target = nullptr;
                    if (node->type == FsEntry::Link &&
                        tree.Resolve(ToLower(node->Path().string()), true, &target) == Outcome::Found &&
                        target->type == FsEntry::Dir)
                        links.emplace_back(node, target);
                }
                if (!links.empty())
                {
                    const auto [link, target] = links[pick(links.size())];
                    std::vector<Node*> below;
                    tree.Collect(target, &below);
                    Node* inner = below[pick(below.size())];
                    std::vector<std::string> names;
                    for (Node* n = inner; n != target; n = n->parent)
                        names.push_back(n->name);
                    path = link->Path();
                    for (auto it = names.rbegin(); it != names.rend(); ++it)
                        path /= *it;
                    if (pick(3) == 0)
                        path /= Names[pick(std::size(Names))];
                }
            }
            last = " resolve " + path.string();
            checkResolve(mixCase(path.string()), pick(2) == 0);
            ++checks;
        }
        else if (kind < 97)
        {
            // Full path and parents of some id.
            std::vector<Node*> all = allNodes();
            Node* node = all[pick(all.size())];
            for (PathManager* pm : both)
            {
                EXPECT_EQ(pm->GetEntryFullPath(node->link.ToFileId()), node->Path());
                EXPECT_EQ(pm->GetParentId(node->link.ToFileId()),
                          node->parent ? node->parent->link.ToFileId() : FileId());
                const FsEntry byId = pm->GetEntryById(node->link.ToFileId());
                EXPECT_EQ(byId.id, node->file);
                EXPECT_EQ(byId.name, node->name);
            }
            ++checks;
        }
        else
        {
            for (PathManager* pm : both)
                EXPECT_FALSE(pm->ResetCurrentShares());
        }
    }
    const ResolverPerformance withCache = cached->GetResolverPerformance();
    const ResolverPerformance withoutCache = uncached->GetResolverPerformance();
    EXPECT_EQ(withoutCache.cacheHits, 0u);
    EXPECT_EQ(withCache.cacheHits + withCache.cacheInserts, withoutCache.cacheInserts);
    EXPECT_EQ(withCache.traverseFailures, withoutCache.traverseFailures);
    EXPECT_GT(checks, 100);
    std::cout << "hits " << withCache.cacheHits << " inserts " << withCache.cacheInserts << " dropped "
              << withCache.cacheEntriesDropped << " failures " << withCache.traverseFailures << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Views, PathResolverModelTest,
                         ::testing::Combine(::testing::Values(VolmarkV10, VolmarkV11), ::testing::Bool()),
                         [](const auto& info) {
                             return "V" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Shares" : "Root");
                         });
