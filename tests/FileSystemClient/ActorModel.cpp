#include "ActorModel.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "Common/Buffers/MutableBuffer.h"
#include "TestSupport/ThrownMessage.h"

namespace ClientTest
{
namespace
{
using P = FileSystem::path;
using LockingOptions = FileSystem::LockingOptions;
using GetFlags = FileSystem::GetFlags;

const std::string OK = NOTHING_THROWN;
const std::string INVALID = "The path is invalid.";
const std::string NOT_DIR = "This is not a directory.";
const std::string IS_DIR = "This is a directory.";
const std::string FILE_EXISTS = "There is a file already present.";
const std::string DIR_EXISTS = "There is a directory already present.";
const std::string NOT_EMPTY = "The directory is not empty.";
const std::string DENIED = "Authorization exception.";
const std::string LOOP = "Too many levels of symbolic links.";

const char* const NAMES[] = {"a", "B", "cc", "Dd", "e.txt", "F.bin"};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> Split(const std::string& p)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(p);
    while (std::getline(in, part, '/'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

std::string Join(const std::string& dir, const std::string& name)
{
    return dir.empty() ? name : dir + "/" + name;
}

std::string Parent(const std::string& p)
{
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// The name's case changed at random: the same entry for a case-insensitive volmark.
std::string Recase(std::string text, std::mt19937_64& random)
{
    for (char& c : text)
        if (random() % 3 == 0)
            c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    return text;
}
} // namespace

std::shared_ptr<ModelNode> ActorModel::MakeDir(bool writable)
{
    auto dir = std::make_shared<ModelNode>();
    dir->kind = FsEntry::Dir;
    dir->mode = 040755;
    dir->writable = writable;
    return dir;
}

ActorModel::ActorModel(ActorStack* stack, ModelOptions options)
    : m_stack(stack), m_options(std::move(options)), m_random(m_options.seed), m_root(MakeDir(true))
{
    if (m_options.areas.empty())
        m_options.areas.push_back({"", true});
    else
        m_root->isVirtual = true;
}

uint32_t ActorModel::DefaultMode(FsEntry::Type kind) const
{
    return kind == FsEntry::Dir ? 040755 : kind == FsEntry::Link ? 0120777 : 0100644;
}

bool ActorModel::Writable(const std::shared_ptr<ModelNode>& node) const
{
    return node && node->writable && !node->isVirtual;
}

std::string ActorModel::Where() const
{
    return "seed " + std::to_string(m_options.seed) + " step " + std::to_string(m_step) + ": " + m_last;
}

void ActorModel::Expect(const std::string& what, const std::string& actual, const std::string& expected)
{
    if (m_tolerant)
    {
        if (actual != expected && !m_mismatch)
            m_answer = what + ": " + actual + " where the model expects " + expected;
        m_mismatch = m_mismatch || actual != expected;
    }
    else
        EXPECT_EQ(actual, expected) << what << " (" << Where() << ")";
}

bool ActorModel::Applies(const std::string& actual, const std::string& expected) const
{
    return expected == OK && (actual == OK || m_tolerant);
}

ActorModel::Lookup ActorModel::Find(const std::string& p, int depth) const
{
    Lookup found;
    const std::vector<std::string> parts = Split(p);
    std::shared_ptr<ModelNode> at = m_root;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        auto it = at->children.find(Lower(parts[i]));
        if (it == at->children.end())
        {
            found.error = INVALID;
            return found;
        }
        at = it->second.second;
        // A link on the way is followed, its target read from the root.
        while (at->kind == FsEntry::Link)
        {
            if (++depth > 16)
            {
                found.error = LOOP;
                return found;
            }
            const Lookup target = Find(at->target, depth);
            if (!target.error.empty() || !target.node)
            {
                found.error = target.error == LOOP ? LOOP : INVALID;
                return found;
            }
            at = target.node;
        }
        if (at->kind != FsEntry::Dir)
        {
            // A parent that is no directory is said so; a path through one deeper up is invalid.
            found.error = i + 2 == parts.size() ? NOT_DIR : INVALID;
            found.parent = at;
            return found;
        }
    }
    found.parent = at;
    if (parts.empty())
    {
        found.node = m_root;
        found.parent = nullptr;
        return found;
    }
    found.name = parts.back();
    auto it = at->children.find(Lower(found.name));
    if (it != at->children.end())
        found.node = it->second.second;
    return found;
}

void ActorModel::Walk(const std::string& at, const std::shared_ptr<ModelNode>& node,
                      std::vector<std::pair<std::string, std::shared_ptr<ModelNode>>>* out) const
{
    for (const auto& [lower, child] : node->children)
    {
        const std::string p = Join(at, child.first);
        out->push_back({p, child.second});
        if (child.second->kind == FsEntry::Dir)
            Walk(p, child.second, out);
    }
}

std::vector<std::string> ActorModel::All(std::function<bool(const ModelNode&)> filter) const
{
    std::vector<std::pair<std::string, std::shared_ptr<ModelNode>>> entries;
    for (const auto& [area, writable] : m_options.areas)
    {
        const Lookup found = Find(area);
        if (!found.node)
            continue;
        if (!area.empty())
            entries.push_back({area, found.node});
        Walk(area, found.node, &entries);
    }
    std::vector<std::string> paths;
    for (const auto& [p, node] : entries)
        if (filter(*node))
            paths.push_back(p);
    return paths;
}

std::string ActorModel::PickExisting(std::function<bool(const ModelNode&)> filter)
{
    std::vector<std::string> paths = All(std::move(filter));
    if (paths.empty() || m_random() % 12 == 0)
        return PickNew();
    const std::string p = paths[m_random() % paths.size()];
    return Join(Parent(p), Recase(Split(p).back(), m_random));
}

std::string ActorModel::PickDir(bool writableOnly)
{
    std::vector<std::string> dirs =
        All([&](const ModelNode& n) { return n.kind == FsEntry::Dir && (!writableOnly || n.writable); });
    for (const auto& [area, writable] : m_options.areas)
        if (area.empty() && (writable || !writableOnly))
            dirs.push_back("");
    if (dirs.empty())
        return m_options.areas.front().first;
    return dirs[m_random() % dirs.size()];
}

std::string ActorModel::PickNew()
{
    std::string dir;
    const uint64_t roll = m_random() % 20;
    if (roll == 0)
        dir = PickExisting([](const ModelNode& n) { return n.kind == FsEntry::File; }); // under a file
    else if (roll == 1)
        dir = Join(PickDir(false), "missing");
    else
        dir = PickDir(m_random() % 4 != 0);
    return Join(dir, Recase(NAMES[m_random() % std::size(NAMES)], m_random));
}

std::string ActorModel::Missing(const Lookup& found)
{
    return found.error == LOOP ? LOOP : INVALID;
}

bool ActorModel::Contains(const std::shared_ptr<ModelNode>& dir, const std::shared_ptr<ModelNode>& node)
{
    for (const auto& [lower, child] : dir->children)
        if (child.second == node || (child.second->kind == FsEntry::Dir && Contains(child.second, node)))
            return true;
    return false;
}

std::string ActorModel::ParentError(const Lookup& found) const
{
    // The parent's rights are asked before its kind.
    return found.error == NOT_DIR && !Writable(found.parent) ? DENIED : found.error;
}

void ActorModel::Drop(const std::shared_ptr<ModelNode>& parent, const std::string& name)
{
    for (Open& open : m_open)
        if (open.parent == parent && open.lower == Lower(name))
            open.gone = true;
}

std::string ActorModel::Resolve(const std::string& p, int depth, std::shared_ptr<ModelNode>* out) const
{
    const Lookup found = Find(p);
    // A target through a file is as missing as a target that is not there.
    if (!found.error.empty() || !found.node)
        return depth == 0 || found.error == LOOP ? (found.error.empty() ? INVALID : found.error) : INVALID;
    if (found.node->kind != FsEntry::Link)
    {
        *out = found.node;
        return OK;
    }
    if (depth >= 8)
        return LOOP;
    return Resolve(found.node->target, depth + 1, out);
}

// ---- operations ------------------------------------------------------------------------------------------

std::string ActorModel::DoCreate(bool dir)
{
    const std::string p = PickNew();
    m_last = (dir ? "mkdir " : "create ") + p;
    const Lookup found = Find(p);
    std::string expected = OK;
    if (!found.error.empty())
        expected = ParentError(found);
    else if (!Writable(found.parent))
        expected = DENIED;
    else if (found.node)
        expected = found.node->kind == FsEntry::Dir ? DIR_EXISTS : FILE_EXISTS;
    FileHandle handle;
    const std::string actual = ThrownMessage(
        [&]
        {
            handle = dir ? m_stack->Call(&FileSystem::CreateDir, P(p))
                         : m_stack->Call(&FileSystem::Create, P(p), LockingOptions());
        });
    Expect(m_last, actual, expected);
    if (!Applies(actual, expected))
        return m_last + " -> " + actual;
    auto node = dir ? MakeDir(true) : std::make_shared<ModelNode>();
    if (!dir)
        node->mode = DefaultMode(FsEntry::File);
    found.parent->children[Lower(found.name)] = {found.name, node};
    if (!dir && actual == OK)
        m_open.push_back({handle, node, DesiredAccess::Type(3), p, found.parent, Lower(found.name)});
    return m_last;
}

std::string ActorModel::DoCreateFile()
{
    return DoCreate(false);
}

std::string ActorModel::DoCreateDir()
{
    return DoCreate(true);
}

std::string ActorModel::DoDeleteFile()
{
    return DoDelete(false);
}

std::string ActorModel::DoDeleteDir()
{
    return DoDelete(true);
}

std::string ActorModel::DoOpen()
{
    const bool create = m_random() % 3 == 0;
    const DesiredAccess::Type access = static_cast<DesiredAccess::Type>(1 + m_random() % 7);
    const std::string p = create ? PickNew() : PickExisting([](const ModelNode& n) { return n.kind == FsEntry::File; });
    m_last = "open " + p + " access " + std::to_string(access) + (create ? " create" : "");
    const Lookup found = Find(p);
    std::string expected = OK;
    bool made = false;
    if (!found.error.empty())
        expected = create ? ParentError(found) : Missing(found);
    else if (!found.node)
    {
        if (!create)
            expected = INVALID;
        else if (!Writable(found.parent))
            expected = DENIED;
        else
            made = true;
    }
    else if ((access & DesiredAccess::WRITE) && !Writable(found.node))
        expected = DENIED;
    else if ((access & 4) && !Writable(found.parent))
        expected = DENIED;
    FileHandle handle;
    const std::string actual =
        ThrownMessage([&] { handle = m_stack->Call(&FileSystem::Open, P(p), access, LockingOptions(), create); });
    Expect(m_last, actual, expected);
    if (!Applies(actual, expected))
        return m_last + " -> " + actual;
    std::shared_ptr<ModelNode> node = found.node;
    if (made)
    {
        node = std::make_shared<ModelNode>();
        node->mode = DefaultMode(FsEntry::File);
        found.parent->children[Lower(found.name)] = {found.name, node};
    }
    if (node->kind == FsEntry::File && actual == OK)
        m_open.push_back({handle, node, access, p, found.parent, Lower(found.name)});
    return m_last;
}

std::string ActorModel::DoWrite()
{
    if (m_open.empty())
        return DoOpen();
    Open& open = m_open[m_random() % m_open.size()];
    const uint64_t size = open.node->bytes.size();
    const uint64_t offset = m_random() % 8 == 0 ? size + m_random() % 70000 : m_random() % (size + 200);
    std::string data(m_random() % 300, '\0');
    for (char& c : data)
        c = static_cast<char>('a' + m_random() % 26);
    m_last = "write " + open.at + (open.gone ? " (gone)" : "") + " at " + std::to_string(offset) + " " +
             std::to_string(data.size());
    const std::string expected = open.gone ? INVALID : Writable(open.node) ? OK : DENIED;
    const std::string actual = ThrownMessage(
        [&]
        { m_stack->Call(&FileSystem::Write, FileContext(open.handle), MemRange(data.data(), data.size()), offset); });
    Expect(m_last, actual, expected);
    if (Applies(actual, expected))
    {
        if (open.node->bytes.size() < offset + data.size())
            open.node->bytes.resize(offset + data.size(), '\0');
        open.node->bytes.replace(offset, data.size(), data);
        open.node->time.reset();
    }
    return m_last;
}

std::string ActorModel::DoRead()
{
    if (m_open.empty())
        return DoOpen();
    const Open& open = m_open[m_random() % m_open.size()];
    const uint64_t size = open.node->bytes.size();
    const uint64_t offset = m_random() % (size + 20);
    const size_t length = 1 + m_random() % 400;
    m_last = "read " + open.at + (open.gone ? " (gone)" : "") + " at " + std::to_string(offset);
    MutableBuffer buffer(length);
    size_t n = 0;
    const std::string actual = ThrownMessage(
        [&] {
            n = m_stack->Call(&FileSystem::Read, FileContext(open.handle), static_cast<BasicMutableBuffer*>(&buffer),
                              offset);
        });
    Expect(m_last, actual, open.gone ? INVALID : OK);
    const std::string expected = offset >= size || open.gone ? std::string() : open.node->bytes.substr(offset, length);
    Expect(m_last + " bytes", std::string(buffer.Data(), actual == OK ? n : 0), expected);
    return m_last;
}

std::string ActorModel::DoTruncate()
{
    const std::string p = PickExisting([](const ModelNode& n) { return n.kind == FsEntry::File; });
    const uint64_t size = m_random() % 3000;
    m_last = "truncate " + p + " to " + std::to_string(size);
    const Lookup found = Find(p);
    std::string expected = OK;
    if (!found.error.empty() || !found.node)
        expected = Missing(found);
    else if (!Writable(found.node))
        expected = DENIED;
    else if (found.node->kind == FsEntry::Dir)
        expected = IS_DIR;
    const std::string actual = ThrownMessage([&] { m_stack->Call(&FileSystem::SetEndOfFile, P(p), size); });
    Expect(m_last, actual, expected);
    if (Applies(actual, expected))
    {
        found.node->bytes.resize(size, '\0');
        found.node->time.reset();
    }
    return m_last;
}

std::string ActorModel::DoMove()
{
    const std::string source = PickExisting([](const ModelNode& n) { return !n.isVirtual; });
    std::string destination;
    const uint64_t roll = m_random() % 10;
    if (roll == 0)
        destination = Join(Parent(source), Recase(Split(source).empty() ? "x" : Split(source).back(), m_random));
    else if (roll == 1)
        destination = Join(source, "inner");
    else if (roll < 4)
        destination = PickExisting([](const ModelNode& n) { return !n.isVirtual; });
    else
        destination = PickNew();
    const bool replace = m_random() % 2 == 0;
    m_last = "move " + source + " -> " + destination + (replace ? " replace" : "");
    const Lookup from = Find(source);
    const Lookup to = Find(destination);
    std::string expected = OK;
    // The destination's parent (links followed) is the source's link or below it.
    bool intoItself = false;
    if (from.node && to.parent)
    {
        Lookup slot = Find(Parent(destination));
        for (int depth = 0; slot.node && slot.node->kind == FsEntry::Link && depth < 16; ++depth)
            slot = Find(slot.node->target);
        intoItself = (slot.node == from.node && slot.parent == from.parent && Lower(slot.name) == Lower(from.name)) ||
                     (from.node->kind == FsEntry::Dir && slot.parent &&
                      (slot.parent == from.node || Contains(from.node, slot.parent)));
    }
    if (!from.error.empty() || !from.node || from.node == m_root)
        expected = Missing(from);
    else if (to.error == INVALID || to.error == LOOP)
        expected = to.error;
    else if (!Writable(from.parent) || (to.parent != from.parent && !Writable(to.parent)))
        expected = DENIED;
    else if (intoItself)
        expected = INVALID;
    else if (!to.error.empty())
        expected = to.error;
    else if (to.node && !(from.parent == to.parent && Lower(from.name) == Lower(to.name)))
    {
        if (!replace)
            expected = to.node->kind == FsEntry::Dir ? DIR_EXISTS : FILE_EXISTS;
        else if (from.node->kind == FsEntry::Dir && to.node->kind != FsEntry::Dir)
            expected = FILE_EXISTS;
        else if (from.node->kind != FsEntry::Dir && to.node->kind == FsEntry::Dir)
            expected = DIR_EXISTS;
        else if (to.node->kind == FsEntry::Dir && !to.node->children.empty())
            expected = NOT_EMPTY;
    }
    const std::string actual =
        ThrownMessage([&] { m_stack->Call(&FileSystem::Move, P(source), P(destination), replace); });
    Expect(m_last, actual, expected);
    if (!Applies(actual, expected))
        return m_last + " -> " + actual;
    auto moved = from.parent->children.at(Lower(from.name));
    from.parent->children.erase(Lower(from.name));
    const bool sameLink = from.parent == to.parent && Lower(from.name) == Lower(to.name);
    if (!sameLink && to.parent->children.count(Lower(to.name)))
        Drop(to.parent, to.name);
    to.parent->children[Lower(to.name)] = {to.name, moved.second};
    for (Open& open : m_open)
        if (!open.gone && open.parent == from.parent && open.lower == Lower(from.name))
        {
            open.parent = to.parent;
            open.lower = Lower(to.name);
        }
    return m_last;
}

std::string ActorModel::DoDelete(bool dir)
{
    const std::string p = PickExisting(
        [&](const ModelNode& n) { return !n.isVirtual && (dir == (n.kind == FsEntry::Dir) || m_random() % 5 == 0); });
    m_last = (dir ? "rmdir " : "delete ") + p;
    const Lookup found = Find(p);
    std::string expected = OK;
    if (!found.error.empty() || !found.node)
        expected = Missing(found);
    else if (found.node == m_root)
        expected = INVALID;
    else if (dir && found.node->kind != FsEntry::Dir)
        expected = NOT_DIR;
    else if (!Writable(found.parent))
        expected = DENIED;
    else if (!dir && found.node->kind == FsEntry::Dir)
        expected = IS_DIR;
    else if (dir && !found.node->children.empty())
        expected = NOT_EMPTY;
    const std::string actual = ThrownMessage(
        [&]
        {
            if (dir)
                m_stack->Call(&FileSystem::DeleteDir, P(p));
            else
                m_stack->Call(&FileSystem::Delete, P(p));
        });
    Expect(m_last, actual, expected);
    if (!Applies(actual, expected))
        return m_last + " -> " + actual;
    found.parent->children.erase(Lower(found.name));
    Drop(found.parent, found.name);
    return m_last;
}

std::string ActorModel::DoList()
{
    const std::string dir = PickDir(false);
    m_last = "list " + dir;
    const Lookup found = Find(dir);
    std::map<std::string, std::string> expected;
    for (const auto& [lower, child] : found.node->children)
        expected[lower] = child.first + " " + std::to_string(child.second->kind) + " " +
                          std::to_string(child.second->kind == FsEntry::File ? child.second->bytes.size() : 0);
    std::map<std::string, std::string> actual;
    const uint64_t page = 1 + m_random() % 7;
    Tuple cursor;
    for (int pages = 0; pages < 1000; ++pages)
    {
        ReadDirResult result;
        const std::string thrown =
            ThrownMessage([&] { result = m_stack->Call(&FileSystem::ReadDirPartial, P(dir), cursor, page); });
        Expect(m_last, thrown, OK);
        for (const FsEntry& e : result.entries)
        {
            // A directory has no length of its own (a link's node is not looked at).
            const uint64_t size = e.type == FsEntry::Link ? 0 : e.size;
            EXPECT_TRUE(
                actual.emplace(Lower(e.name), e.name + " " + std::to_string(e.type) + " " + std::to_string(size))
                    .second)
                << "listed twice: " << e.name << " (" << Where() << ")";
        }
        if (thrown != OK || result.cursor.IsEmpty())
            break;
        cursor = result.cursor;
    }
    EXPECT_EQ(actual, expected) << Where();
    return m_last;
}

std::string ActorModel::DoSymlink()
{
    const std::string p = PickNew();
    // Targets are volmark paths: an existing entry, a missing one, or another link.
    const std::string target =
        m_random() % 4 == 0 ? std::string("nowhere/x") : PickExisting([](const ModelNode& n) { return !n.isVirtual; });
    m_last = "symlink " + p + " -> " + target;
    const Lookup found = Find(p);
    std::string expected = OK;
    if (!found.error.empty())
        expected = ParentError(found);
    else if (!Writable(found.parent))
        expected = DENIED;
    else if (found.node)
        expected = found.node->kind == FsEntry::Dir ? DIR_EXISTS : FILE_EXISTS;
    const std::string actual = ThrownMessage([&] { m_stack->Call(&FileSystem::CreateLink, P(target), P(p)); });
    Expect(m_last, actual, expected);
    if (!Applies(actual, expected))
        return m_last + " -> " + actual;
    auto node = std::make_shared<ModelNode>();
    node->kind = FsEntry::Link;
    node->target = target;
    node->mode = DefaultMode(FsEntry::Link);
    found.parent->children[Lower(found.name)] = {found.name, node};

    // The chain resolves to what the model resolves it to.
    std::shared_ptr<ModelNode> end;
    const std::string resolved = Resolve(p, 0, &end);
    FsEntry entry;
    const std::string thrown =
        ThrownMessage([&] { entry = m_stack->Call(&FileSystem::GetEntry, P(p), GetFlags::ResolveLink); });
    Expect(m_last + " resolved", thrown, resolved);
    if (thrown == OK && resolved == OK && !m_tolerant)
        EXPECT_EQ(entry.type, end->kind) << Where();
    return m_last;
}

std::string ActorModel::DoHardLink()
{
    const std::string existing = PickExisting([](const ModelNode& n) { return !n.isVirtual; });
    const std::string p = PickNew();
    m_last = "hardlink " + p + " -> " + existing;
    const Lookup from = Find(existing);
    const Lookup to = Find(p);
    std::string expected = OK;
    if (m_options.version < VolmarkV11)
        expected = "Hard links are not supported on this volmark version.";
    else if (to.error == INVALID || to.error == LOOP)
        expected = to.error;
    else if (!Writable(to.parent))
        expected = DENIED;
    else if (!from.error.empty() || !from.node)
        expected = Missing(from);
    else if (from.node->kind != FsEntry::File)
        expected = "Hard links are only supported for regular files.";
    else if (!to.error.empty())
        expected = ParentError(to);
    else if (to.node)
        expected = to.node->kind == FsEntry::Dir ? DIR_EXISTS : FILE_EXISTS;
    else if (!Writable(from.node))
        expected = DENIED;
    const std::string actual = ThrownMessage([&] { m_stack->Call(&FileSystem::CreateHardLink, P(existing), P(p)); });
    Expect(m_last, actual, expected);
    if (Applies(actual, expected))
    {
        to.parent->children[Lower(to.name)] = {to.name, from.node};
    }
    if (!Applies(actual, expected))
        return m_last + " -> " + actual;
    return m_last;
}

std::string ActorModel::DoAttribute()
{
    const std::string p = PickExisting([](const ModelNode& n) { return !n.isVirtual; });
    const std::string name = "user.k" + std::to_string(m_random() % 3);
    const uint64_t roll = m_random() % 4;
    const Lookup found = Find(p);
    const bool exists = found.error.empty() && found.node;
    if (roll == 0)
    {
        const std::string value(1 + m_random() % 40, static_cast<char>('A' + m_random() % 26));
        m_last = "setattr " + p + " " + name;
        const std::string expected = !exists ? Missing(found) : !Writable(found.node) ? DENIED : OK;
        SetAttrParams params;
        params.name = name;
        const std::string actual = ThrownMessage(
            [&] { m_stack->Call(&FileSystem::SetAttribute, P(p), params, MemRange(value.data(), value.size())); });
        Expect(m_last, actual, expected);
        if (Applies(actual, expected))
            found.node->attributes[name] = value;
    }
    else if (roll == 1)
    {
        m_last = "rmattr " + p + " " + name;
        const std::string expected = !exists ? Missing(found) : !Writable(found.node) ? DENIED : OK;
        RemoveAttrOutcome outcome;
        const std::string actual =
            ThrownMessage([&] { outcome = m_stack->Call(&FileSystem::RemoveAttribute, P(p), name); });
        Expect(m_last, actual, expected);
        if (Applies(actual, expected))
        {
            const bool had = found.node->attributes.erase(name) == 1;
            if (!m_tolerant)
                EXPECT_EQ(outcome.removed, had) << Where();
        }
    }
    else
    {
        m_last = "getattr " + p + " " + name;
        GetAttrParams params;
        params.name = name;
        MutableBuffer value(64);
        GetAttrOutcome outcome;
        const std::string actual =
            ThrownMessage([&] { outcome = m_stack->Call(&FileSystem::GetAttribute, P(p), params, &value); });
        Expect(m_last, actual, exists ? OK : Missing(found));
        if (actual == OK && exists)
        {
            const auto it = found.node->attributes.find(name);
            EXPECT_EQ(outcome.found, it != found.node->attributes.end()) << Where();
            if (outcome.found && it != found.node->attributes.end())
                EXPECT_EQ(std::string(value.Data(), value.Size()), it->second) << Where();
            std::vector<std::string> names;
            for (const ListAttrElem& e : m_stack->Call(&FileSystem::ListAttributes, P(p)))
                if (e.name.rfind("user.", 0) == 0)
                    names.push_back(e.name);
            std::sort(names.begin(), names.end());
            std::vector<std::string> model;
            for (const auto& [n, v] : found.node->attributes)
                model.push_back(n);
            EXPECT_EQ(names, model) << Where();
        }
    }
    return m_last;
}

std::string ActorModel::DoMode()
{
    const std::string p = PickExisting([](const ModelNode& n) { return !n.isVirtual && n.kind != FsEntry::Link; });
    const uint32_t mode = static_cast<uint32_t>(m_random() % 0777) | 0400;
    m_last = "chmod " + p;
    const Lookup found = Find(p);
    const bool exists = found.error.empty() && found.node;
    const std::string expected = !exists ? Missing(found) : !Writable(found.node) ? DENIED : OK;
    const std::string actual = ThrownMessage([&] { m_stack->Call(&FileSystem::SetUnixMode, P(p), mode); });
    Expect(m_last, actual, expected);
    if (Applies(actual, expected))
        found.node->mode = (DefaultMode(found.node->kind) & 0170000) | mode;
    return m_last;
}

std::string ActorModel::DoOwner()
{
    const std::string p = PickExisting([](const ModelNode& n) { return !n.isVirtual && n.kind != FsEntry::Link; });
    const UnixPermissions::Owner owner{static_cast<uint32_t>(m_random() % 1000),
                                       static_cast<uint32_t>(m_random() % 1000)};
    m_last = "chown " + p;
    const Lookup found = Find(p);
    const bool exists = found.error.empty() && found.node;
    const std::string expected = !exists ? Missing(found) : !Writable(found.node) ? DENIED : OK;
    const std::string actual = ThrownMessage([&] { m_stack->Call(&FileSystem::SetUnixOwner, P(p), owner); });
    Expect(m_last, actual, expected);
    if (Applies(actual, expected))
    {
        found.node->uid = owner.uid;
        found.node->gid = owner.gid;
    }
    return m_last;
}

std::string ActorModel::DoTime()
{
    const std::string p = PickExisting([](const ModelNode& n) { return !n.isVirtual && n.kind != FsEntry::Link; });
    const uint64_t time = 1000000000ull * (1 + m_random() % 100000);
    m_last = "touch " + p;
    const Lookup found = Find(p);
    const bool exists = found.error.empty() && found.node;
    const std::string expected = !exists ? Missing(found) : !Writable(found.node) ? DENIED : OK;
    const std::string actual = ThrownMessage([&] { m_stack->Call(&FileSystem::SetUpdateTime, P(p), time); });
    Expect(m_last, actual, expected);
    if (Applies(actual, expected))
        found.node->time = time;
    return m_last;
}

std::string ActorModel::DoLock()
{
    if (m_open.empty())
        return DoOpen();
    const Open& open = m_open[m_random() % m_open.size()];
    if (open.gone)
        return DoClose();
    LockFileParams params;
    params.handle = open.handle;
    params.offset = m_random() % 100;
    params.length = 1 + m_random() % 50;
    const bool exclusive = m_random() % 2 == 0;
    params.lockType = exclusive ? KeyRangeLocking::LockType::Exclusive : KeyRangeLocking::LockType::ProtectedRead;
    if (m_random() % 3 == 0)
    {
        m_last = "unlock " + open.at;
        UnlockFileParams unlock;
        unlock.handle = open.handle;
        unlock.range = UnlockFileParams::ByteRange{params.offset, params.length};
        Expect(m_last, ThrownMessage([&] { m_stack->Call(&FileSystem::UnlockByteRange, unlock); }), OK);
        m_locks.erase(std::remove_if(m_locks.begin(), m_locks.end(),
                                     [&](const Lock& l) {
                                         return l.handle == open.handle.handle && l.offset == params.offset &&
                                                l.length == params.length;
                                     }),
                      m_locks.end());
        return m_last;
    }
    m_last = "lock " + open.at + " " + std::to_string(params.offset) + "+" + std::to_string(params.length) +
             (exclusive ? " exclusive" : " shared");
    bool granted = true;
    for (const Lock& held : m_locks)
        if (held.file == open.handle.fileId && held.handle != open.handle.handle &&
            params.offset < held.offset + held.length && held.offset < params.offset + params.length &&
            (exclusive || held.exclusive))
            granted = false;
    bool actual = false;
    const std::string thrown = ThrownMessage([&] { actual = m_stack->Call(&FileSystem::LockByteRange, params); });
    Expect(m_last, thrown, OK);
    if (thrown != OK)
        return m_last + " -> " + thrown;
    EXPECT_EQ(actual, granted) << Where();
    if (actual && granted)
        m_locks.push_back({open.handle.handle, open.handle.fileId, params.offset, params.length, exclusive});
    return m_last;
}

std::string ActorModel::DoClose()
{
    if (m_open.empty())
        return DoOpen();
    const size_t at = m_random() % m_open.size();
    const FileHandle handle = m_open[at].handle;
    m_last = "close " + m_open[at].at;
    Expect(m_last, ThrownMessage([&] { m_stack->Call(&FileSystem::Close, handle); }), OK);
    m_locks.erase(
        std::remove_if(m_locks.begin(), m_locks.end(), [&](const Lock& l) { return l.handle == handle.handle; }),
        m_locks.end());
    m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(at));
    return m_last;
}

// ---- the walk --------------------------------------------------------------------------------------------

std::string ActorModel::Step()
{
    ++m_step;
    using Op = std::string (ActorModel::*)();
    static const std::vector<std::pair<int, Op>> ops = {
        {6, &ActorModel::DoOpen},     {10, &ActorModel::DoWrite},   {8, &ActorModel::DoRead},
        {3, &ActorModel::DoTruncate}, {6, &ActorModel::DoMove},     {3, &ActorModel::DoList},
        {2, &ActorModel::DoSymlink},  {2, &ActorModel::DoHardLink}, {3, &ActorModel::DoAttribute},
        {1, &ActorModel::DoMode},     {1, &ActorModel::DoOwner},    {1, &ActorModel::DoTime},
        {3, &ActorModel::DoLock},     {3, &ActorModel::DoClose},
    };
    int total = 8;
    for (const auto& [weight, op] : ops)
        total += weight;
    int roll = static_cast<int>(m_random() % static_cast<uint64_t>(total));
    if (roll < 3)
        return DoCreate(false);
    if (roll < 5)
        return DoCreate(true);
    if (roll < 7)
        return DoDelete(false);
    if (roll < 8)
        return DoDelete(true);
    roll -= 8;
    for (const auto& [weight, op] : ops)
    {
        if (roll < weight)
            return (this->*op)();
        roll -= weight;
    }
    return DoRead();
}

std::vector<std::string> ActorModel::Differences()
{
    std::vector<std::string> out;
    auto differ = [&](const std::string& p, const std::string& what, const auto& actual, const auto& expected)
    {
        if (!(actual == expected))
        {
            std::ostringstream text;
            text << p << ": " << what << " " << ::testing::PrintToString(actual) << " instead of "
                 << ::testing::PrintToString(expected);
            out.push_back(text.str());
        }
    };
    std::vector<std::pair<std::string, std::shared_ptr<ModelNode>>> entries;
    for (const auto& [area, writable] : m_options.areas)
    {
        const Lookup found = Find(area);
        if (!found.node)
            continue;
        entries.push_back({area, found.node});
        Walk(area, found.node, &entries);
    }
    for (const auto& [p, node] : entries)
    {
        FsEntry entry;
        const std::string thrown =
            ThrownMessage([&] { entry = m_stack->Call(&FileSystem::GetEntry, P(p), GetFlags::None); });
        differ(p, "entry", thrown, OK);
        if (thrown != OK)
            continue;
        differ(p, "kind", int(entry.type), int(node->kind));
        if (node->isVirtual)
            continue;
        differ(p, "mode", entry.unixMode, node->mode ? node->mode : DefaultMode(node->kind));
        if (node->kind != FsEntry::Link)
        {
            differ(p, "uid", entry.unixUid, node->uid);
            differ(p, "gid", entry.unixGid, node->gid);
        }
        if (node->time)
            differ(p, "time", entry.updateTime, *node->time);
        std::vector<std::string> attributes;
        const std::string listed = ThrownMessage(
            [&]
            {
                for (const ListAttrElem& e : m_stack->Call(&FileSystem::ListAttributes, P(p)))
                    if (e.name.rfind("user.", 0) == 0)
                        attributes.push_back(e.name);
            });
        std::sort(attributes.begin(), attributes.end());
        std::vector<std::string> modelAttributes;
        for (const auto& [name, value] : node->attributes)
            modelAttributes.push_back(name);
        differ(p, "attribute list", listed, OK);
        differ(p, "attributes", attributes, modelAttributes);
        if (node->kind == FsEntry::Dir)
        {
            std::vector<std::string> names;
            const std::string read = ThrownMessage(
                [&]
                {
                    for (const FsEntry& child : m_stack->Call(&FileSystem::ReadDir, P(p)))
                        names.push_back(Lower(child.name));
                });
            std::sort(names.begin(), names.end());
            std::vector<std::string> model;
            for (const auto& [lower, child] : node->children)
                model.push_back(lower);
            differ(p, "listing", read, OK);
            differ(p, "children", names, model);
        }
        else if (node->kind == FsEntry::File)
        {
            differ(p, "size", entry.size, uint64_t(node->bytes.size()));
            std::string bytes;
            const std::string read = ThrownMessage(
                [&]
                {
                    const FileHandle h =
                        m_stack->Call(&FileSystem::Open, P(p), DesiredAccess::READ, LockingOptions(), false);
                    MutableBuffer buffer(node->bytes.size() + 1);
                    const size_t n = m_stack->Call(&FileSystem::Read, FileContext(h),
                                                   static_cast<BasicMutableBuffer*>(&buffer), uint64_t(0));
                    bytes.assign(buffer.Data(), n);
                    m_stack->Call(&FileSystem::Close, h);
                });
            differ(p, "read", read, OK);
            if (bytes != node->bytes)
                out.push_back(p + ": bytes differ (" + std::to_string(bytes.size()) + " read, " +
                              std::to_string(node->bytes.size()) + " in the model)");
        }
    }
    return out;
}

std::string ActorModel::TolerantChange(const std::string& kind)
{
    ++m_step;
    const bool was = m_tolerant;
    m_tolerant = true;
    m_mismatch = false;
    m_answer.clear();
    using Op = std::string (ActorModel::*)();
    static const std::map<std::string, std::vector<Op>> ops = {
        {"create", {&ActorModel::DoCreateFile, &ActorModel::DoCreateDir, &ActorModel::DoSymlink}},
        {"delete", {&ActorModel::DoDeleteFile, &ActorModel::DoDeleteDir, &ActorModel::DoMove}},
        {"put", {&ActorModel::DoWrite}},
        {"truncate", {&ActorModel::DoTruncate}},
        {"",
         {&ActorModel::DoCreateFile, &ActorModel::DoCreateDir, &ActorModel::DoDeleteFile, &ActorModel::DoDeleteDir,
          &ActorModel::DoWrite, &ActorModel::DoTruncate, &ActorModel::DoMove, &ActorModel::DoSymlink,
          &ActorModel::DoHardLink, &ActorModel::DoAttribute, &ActorModel::DoMode, &ActorModel::DoTime}},
    };
    const auto found = ops.find(kind);
    const std::vector<Op>& choice = found != ops.end() ? found->second : ops.at("");
    const std::string done = (this->*choice[m_random() % choice.size()])();
    m_tolerant = was;
    return done;
}

void ActorModel::CompareAll()
{
    for (const std::string& difference : Differences())
        ADD_FAILURE() << difference << " (" << Where() << ")";
}

std::shared_ptr<ModelNode> ActorModel::Clone(const std::shared_ptr<ModelNode>& root)
{
    // Hard links share their node in the copy as in the original.
    std::map<const ModelNode*, std::shared_ptr<ModelNode>> copies;
    std::function<std::shared_ptr<ModelNode>(const std::shared_ptr<ModelNode>&)> copy =
        [&](const std::shared_ptr<ModelNode>& node)
    {
        auto& made = copies[node.get()];
        if (made)
            return made;
        made = std::make_shared<ModelNode>(*node);
        for (auto& [lower, child] : made->children)
            child.second = copy(child.second);
        return made;
    };
    return copy(root);
}

void ActorModel::Run()
{
    const bool trace = std::getenv("VELOR_TRACE") != nullptr;
    for (int i = 0; i < m_options.steps && !::testing::Test::HasFailure(); ++i)
    {
        const std::string done = Step();
        if (trace)
            std::cout << m_step << ": " << done << std::endl;
        if (m_step % m_options.checkEvery == 0)
            CompareAll();
    }
    if (!::testing::Test::HasFailure())
        CompareAll();
}
} // namespace ClientTest
