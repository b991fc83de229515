// The file system facade over the real file system actor (V11, metadata store in memory, data-path double
// of the file store) against a model, under random steps (seed printed; VELOR_SEED repeats a run): what the
// SDK's file functions reach (open and create in every mode, read, write, close, truncation by path and by
// file, delete, move, directories made and deleted, recursive deletes, listings, exists, entries, symbolic
// links, byte-range locks, volume size, statistics, synchronisation) and, through the facade itself, hard
// links, extended attributes, times, owner, mode, pinning, paged listings and flushes. The model is a tree
// of entries (letter case ignored, names in NFD) with their files' bytes, attributes, mode, owner, time and
// pin; results, errors (type and text) and the audit events of every step must match it. Runs under the
// root point "" and "team", with a name that NFD changes.
//
// Steps the model leaves out: opening a directory or a link, deleting or replacing a file while it is open,
// listing a file, truncating a directory, and paths through a symbolic link (the actor follows a link on
// the way, which the model does not). Lock requests are all granted: the locking layer is a fake here.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "Common/Buffers/MutableBuffer.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystemClient/FacadeStack.h"
#include "Sdk/FileSystem.h"
#include "TestSupport/TestSeed.h"

namespace
{
using namespace ClientTest;
using Type = FsEntry::Type;

constexpr const char* E_ACUTE = "\xc3\xa9";
constexpr const char* E_ACUTE_NFD = "e\xcc\x81";

// The names the steps choose from; each is spelled with its letters in either case, and the last one also
// precomposed or decomposed.
const std::vector<std::string> NAMES = {"a", "Bc", "d e", std::string("caf") + E_ACUTE};

std::string Nfd(std::string text)
{
    for (size_t at; (at = text.find(E_ACUTE)) != std::string::npos;)
        text.replace(at, 2, E_ACUTE_NFD);
    return text;
}

std::string Key(const std::string& name)
{
    std::string key = Nfd(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

// What a step ends in: "ok", or the exception's type and bare message.
struct Outcome
{
    std::string type = "ok";
    std::string text;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << o.type << (o.text.empty() ? "" : ": " + o.text);
}

const Outcome OK;
const Outcome INVALID{"InvalidPath", "The path is invalid."};
const Outcome FILE_EXISTS{"FileExists", "There is a file already present."};
const Outcome DIR_EXISTS{"DirExists", "There is a directory already present."};
const Outcome NOT_DIR{"NotDir", "This is not a directory."};
const Outcome IS_DIR{"IsDir", "This is a directory."};
const Outcome NOT_EMPTY{"DirNotEmpty", "The directory is not empty."};
const Outcome HARD_LINK_TO_DIR{"FileSystem", "Hard links are only supported for regular files."};

template <class E> bool Is(const std::exception& e)
{
    return dynamic_cast<const E*>(&e) != nullptr;
}

Outcome Classify(const std::exception& e)
{
    const std::string text = GetExceptionInnerWhat(e);
    if (Is<InvalidPathException>(e))
        return {"InvalidPath", text};
    if (Is<FileExistsException>(e))
        return {"FileExists", text};
    if (Is<DirExistsException>(e))
        return {"DirExists", text};
    if (Is<NotDirException>(e))
        return {"NotDir", text};
    if (Is<IsDirException>(e))
        return {"IsDir", text};
    if (Is<DirNotEmptyException>(e))
        return {"DirNotEmpty", text};
    if (Is<FileSystemException>(e))
        return {"FileSystem", text};
    return {typeid(e).name(), text};
}

Outcome Run(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return Classify(e);
    }
    return OK;
}

constexpr uint32_t TYPE_BITS = 0170000;

struct Inode
{
    std::string bytes;
    std::map<std::string, std::string> attributes; // the "user." ones
    uint32_t mode = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::optional<uint64_t> time; // known only from a time set until the next change
    bool pinned = false;
    int open = 0;
};

struct Node
{
    Type type = Type::File;
    std::string name; // as listed: the creating spelling in NFD
    std::string target;
    std::shared_ptr<Inode> inode;
    std::map<std::string, std::unique_ptr<Node>> children;
};

std::unique_ptr<Node> MakeNode(Type type, const std::string& name)
{
    auto node = std::make_unique<Node>();
    node->type = type;
    node->name = Nfd(name);
    node->inode = std::make_shared<Inode>();
    node->inode->mode = type == Type::Dir ? 040755 : type == Type::Link ? 0120777 : 0100644;
    return node;
}

// A caller's path: its components as spelled.
using Parts = std::vector<std::string>;

std::string Text(const Parts& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += "/" + part;
    return text.empty() ? "/" : text;
}

// Where a path leads in the model.
struct Where
{
    enum Shape
    {
        Exists,
        Missing,       // the parent is a directory without the name
        UnderNonDir,   // the parent is a file or a link
        MissingParent, // a directory on the way is missing
    } shape = Missing;
    Node* parent = nullptr;
    Node* node = nullptr;
    std::vector<const Node*> way; // the entries the path passes through, the root first
};

struct OpenFile
{
    std::shared_ptr<Inode> inode;
    bool writable = false;
    bool append = false;
    bool read = false;
    bool written = false;
    std::string eventPath;
};

class FacadeModel
{
public:
    FacadeModel(uint64_t seed, const std::string& rootPoint)
        : m_rng(seed), m_stack(StackOptions{.version = VolmarkV11}), m_fs(*m_stack.facade),
          m_sdk(m_stack.facade.get(), m_stack.facade.get()), m_root(MakeNode(Type::Dir, ""))
    {
        if (!rootPoint.empty())
        {
            m_fs.CreateDir(rootPoint);
            m_stack.AuditEvents();
            m_fs.OnRootPointChanged(rootPoint);
            m_prefix = rootPoint;
        }
    }
    ~FacadeModel()
    {
        m_sdk.CloseOpenHandles();
        m_stack.Stop();
    }

    void Steps(int count)
    {
        const std::vector<std::pair<int, void (FacadeModel::*)()>> steps = {
            {8, &FacadeModel::OpenStep},     {4, &FacadeModel::CreateStep},    {8, &FacadeModel::ReadStep},
            {8, &FacadeModel::WriteStep},    {6, &FacadeModel::CloseStep},     {3, &FacadeModel::TruncateStep},
            {4, &FacadeModel::DeleteStep},   {5, &FacadeModel::MoveStep},      {6, &FacadeModel::MkdirStep},
            {3, &FacadeModel::RmdirStep},    {4, &FacadeModel::ListStep},      {3, &FacadeModel::ExistsStep},
            {4, &FacadeModel::EntryStep},    {3, &FacadeModel::SymlinkStep},   {2, &FacadeModel::ReadLinkStep},
            {2, &FacadeModel::HardLinkStep}, {4, &FacadeModel::AttributeStep}, {3, &FacadeModel::MetadataStep},
            {2, &FacadeModel::PinStep},      {2, &FacadeModel::LockStep},      {1, &FacadeModel::VolumeStep},
        };
        int total = 0;
        for (const auto& step : steps)
            total += step.first;
        for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i)
        {
            int pick = Uniform(0, total - 1);
            for (const auto& [weight, step] : steps)
            {
                if (pick < weight)
                {
                    (this->*step)();
                    break;
                }
                pick -= weight;
            }
        }
    }

    // Every directory listed and every file read back, against the model.
    void CheckAll()
    {
        m_sdk.CloseOpenHandles();
        m_handles.clear();
        m_stack.AuditEvents();
        CheckTree(*m_root, {});
    }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool Chance(int percent) { return Uniform(1, 100) <= percent; }
    template <class T> const T& Pick(const std::vector<T>& from) { return from[Uniform(0, int(from.size()) - 1)]; }

    // A spelling of `name`: either letter case, precomposed or decomposed.
    std::string Spell(const std::string& name)
    {
        std::string out = Chance(50) ? Nfd(name) : name;
        if (out.find(E_ACUTE_NFD) != std::string::npos && Chance(50))
            out.replace(out.find(E_ACUTE_NFD), 3, E_ACUTE);
        const int letterCase = Uniform(0, 2);
        if (letterCase != 0)
            for (char& c : out)
                if (std::isalpha(static_cast<unsigned char>(c)))
                    c = letterCase == 1 ? char(std::tolower(c)) : char(std::toupper(c));
        return out;
    }

    void Collect(Node& node, Parts& parts, std::vector<std::pair<Parts, Node*>>* out)
    {
        for (auto& [key, child] : node.children)
        {
            parts.push_back(child->name);
            out->emplace_back(parts, child.get());
            if (child->type == Type::Dir)
                Collect(*child, parts, out);
            parts.pop_back();
        }
    }

    Parts Spelled(Parts parts)
    {
        for (std::string& part : parts)
            part = Spell(part);
        return parts;
    }

    // A path to an existing entry (not the root) when there is one.
    std::optional<Parts> ExistingPath(const std::function<bool(const Node&)>& fits = nullptr)
    {
        std::vector<std::pair<Parts, Node*>> all;
        Parts parts;
        Collect(*m_root, parts, &all);
        std::vector<Parts> fitting;
        for (auto& [p, node] : all)
            if (!fits || fits(*node))
                fitting.push_back(p);
        if (fitting.empty())
            return std::nullopt;
        return Spelled(Pick(fitting));
    }

    // Mostly an existing entry or a new name in an existing directory; sometimes a name under a file or
    // link, or under a missing directory.
    Parts AnyPath()
    {
        std::vector<std::pair<Parts, Node*>> all;
        Parts none;
        all.emplace_back(none, m_root.get());
        Collect(*m_root, none, &all);
        // (Not under a link: the actor follows a link on the way, which the model leaves out.)
        std::vector<Parts> dirs, files;
        for (auto& [p, node] : all)
            if (node->type != Type::Link)
                (node->type == Type::Dir ? dirs : files).push_back(p);
        const int shape = Uniform(1, 100);
        if (shape <= 45 && all.size() > 1)
            return Spelled(all[Uniform(1, int(all.size()) - 1)].first);
        if (shape <= 55 && !files.empty())
        {
            Parts p = Spelled(Pick(files));
            p.push_back(Spell(Pick(NAMES)));
            return p;
        }
        Parts p = Spelled(Pick(dirs));
        if (shape <= 62)
            p.push_back("gone");
        p.push_back(Spell(Pick(NAMES)));
        return p;
    }

    // Often a free name in an existing directory, else any path.
    Parts NewPath()
    {
        std::vector<std::pair<Parts, Node*>> all;
        Parts none;
        all.emplace_back(none, m_root.get());
        Collect(*m_root, none, &all);
        std::vector<Parts> free;
        for (auto& [p, node] : all)
            if (node->type == Type::Dir)
                for (const std::string& name : NAMES)
                    if (!node->children.count(Key(name)))
                    {
                        free.push_back(p);
                        free.back().push_back(name);
                    }
        return !free.empty() && Chance(50) ? Spelled(Pick(free)) : AnyPath();
    }

    Where Find(const Parts& parts)
    {
        Where where;
        Node* at = m_root.get();
        for (size_t i = 0; i + 1 < parts.size(); ++i)
        {
            where.way.push_back(at);
            auto it = at->children.find(Key(parts[i]));
            if (it == at->children.end())
            {
                where.shape = Where::MissingParent;
                return where;
            }
            if (it->second->type != Type::Dir)
            {
                where.way.push_back(it->second.get());
                where.shape = Where::UnderNonDir;
                return where;
            }
            at = it->second.get();
        }
        where.way.push_back(at);
        where.parent = at;
        if (parts.empty())
        {
            where.shape = Where::Exists;
            where.node = at;
            return where;
        }
        auto it = at->children.find(Key(parts.back()));
        where.node = it == at->children.end() ? nullptr : it->second.get();
        where.shape = where.node ? Where::Exists : Where::Missing;
        return where;
    }

    // A path as the audit trail shows it: as the facade hands it to the actor (the root point in front, in
    // NFD), and rooted.
    static std::string Rooted(const std::string& text) { return text[0] == '/' ? text : "/" + text; }
    std::string Audited(const std::string& text) const
    {
        return Rooted(Nfd(m_prefix.empty() ? text : m_prefix + text));
    }
    std::string Event(const std::string& type, const std::string& text) const { return type + " " + Audited(text); }

    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> texts;
        for (const AuditFsEvent& event : TakeAuditFsEvents(m_stack.auditor, *m_stack.trail))
            texts.push_back(ToString(event.operation.type) + " " + event.operation.path.string() +
                            (event.operation.target ? " -> " + event.operation.target->string() : ""));
        return texts;
    }

    // Runs one step: its outcome and audit events must be the model's.
    bool Step(const std::string& what, const Outcome& expected, const std::vector<std::string>& events,
              const std::function<void()>& call, bool anyOrder = false)
    {
        m_log.push_back(what);
        const Outcome outcome = Run(call);
        std::vector<std::string> posted = TakeEvents();
        std::vector<std::string> wanted = events;
        if (outcome != OK)
            wanted.clear();
        if (anyOrder)
        {
            std::sort(posted.begin(), posted.end());
            std::sort(wanted.begin(), wanted.end());
        }
        EXPECT_EQ(outcome, expected) << Trail();
        EXPECT_EQ(posted, wanted) << Trail();
        return outcome == OK && expected == OK;
    }

    std::string Trail() const
    {
        std::string text = "steps so far:";
        const size_t from = m_log.size() > 12 ? m_log.size() - 12 : 0;
        for (size_t i = from; i < m_log.size(); ++i)
            text += "\n  " + m_log[i];
        return text;
    }

    static Outcome CreateOutcome(const Where& where)
    {
        switch (where.shape)
        {
        case Where::Exists:
            return where.node->type == Type::Dir ? DIR_EXISTS : FILE_EXISTS;
        case Where::Missing:
            return OK;
        case Where::UnderNonDir:
            return NOT_DIR;
        default:
            return INVALID;
        }
    }

    static Outcome LookupOutcome(const Where& where) { return where.shape == Where::Exists ? OK : INVALID; }

    // A path of AnyPath, where it leads, its text and the outcome of a step that needs the entry.
    struct Target
    {
        Parts parts;
        Where where;
        std::string text;
        Outcome expected;
    };
    Target AnyTarget()
    {
        Target t;
        t.parts = AnyPath();
        t.where = Find(t.parts);
        t.text = Text(t.parts);
        t.expected = LookupOutcome(t.where);
        return t;
    }

    Node* Add(const Where& where, const Parts& parts, Type type)
    {
        auto node = MakeNode(type, parts.back());
        Node* added = node.get();
        where.parent->children[Key(parts.back())] = std::move(node);
        where.parent->inode->time.reset();
        return added;
    }

    std::unique_ptr<Node> Remove(const Where& where, const Parts& parts)
    {
        auto it = where.parent->children.find(Key(parts.back()));
        std::unique_ptr<Node> node = std::move(it->second);
        where.parent->children.erase(it);
        where.parent->inode->time.reset();
        return node;
    }

    static bool AnyOpen(const Node& node)
    {
        if (node.inode->open > 0)
            return true;
        for (const auto& [key, child] : node.children)
            if (AnyOpen(*child))
                return true;
        return false;
    }

    uint64_t Enter(const std::shared_ptr<Inode>& inode, uint64_t id, bool writable, bool append, bool written,
                   const std::string& text)
    {
        ++inode->open;
        m_handles[id] = OpenFile{inode, writable, append, false, written, Audited(text)};
        return id;
    }

    std::optional<uint64_t> AnyHandle(bool writable = false)
    {
        std::vector<uint64_t> ids;
        for (const auto& [id, file] : m_handles)
            if (!writable || file.writable)
                ids.push_back(id);
        if (ids.empty())
            return std::nullopt;
        return Pick(ids);
    }

    // ---- Steps

    void OpenStep()
    {
        if (m_handles.size() >= 6)
            return CloseStep();
        const Parts parts = AnyPath();
        const Where where = Find(parts);
        if (where.shape == Where::Exists && where.node->type != Type::File)
            return;
        const std::string mode = Pick(std::vector<std::string>{"r", "rb", "r+", "r+b", "rb+", "w", "wb", "a", "ab"});
        const std::string lock = Pick(std::vector<std::string>{"", "shared", "exclusive", "read", "write"});
        const bool create = mode[0] == 'w' || mode[0] == 'a';
        const std::string text = Text(parts);
        Outcome expected = LookupOutcome(where);
        if (create && where.shape != Where::Exists)
            expected = CreateOutcome(where);
        uint64_t id = 0;
        if (!Step("open " + text + " " + mode + " " + lock, expected, create ? Events("FileCreate", text) : Events(),
                  [&] { id = m_sdk.Open(text, mode, lock); }))
            return;
        Node* node = where.node ? where.node : Add(where, parts, Type::File);
        if (mode[0] == 'w')
        {
            node->inode->bytes.clear();
            node->inode->time.reset();
        }
        Enter(node->inode, id, mode != "r" && mode != "rb", mode[0] == 'a', mode[0] == 'w', text);
    }

    std::vector<std::string> Events(const std::string& type = "", const std::string& text = "") const
    {
        if (type.empty())
            return {};
        return {Event(type, text)};
    }

    void CreateStep()
    {
        const Parts parts = NewPath();
        const Where where = Find(parts);
        const std::string text = Text(parts);
        uint64_t id = 0;
        if (!Step("create " + text, CreateOutcome(where), Events("FileCreate", text), [&] { id = m_sdk.Create(text); }))
            return;
        Enter(Add(where, parts, Type::File)->inode, id, true, false, false, text);
    }

    void ReadStep()
    {
        const std::optional<uint64_t> id = AnyHandle();
        if (!id)
            return OpenStep();
        OpenFile& file = m_handles[*id];
        const std::string& bytes = file.inode->bytes;
        const uint64_t offset = Uniform(0, int(bytes.size()) + 3);
        const int64_t size = Uniform(1, 64);
        const std::string expected = offset < bytes.size() ? bytes.substr(offset, size) : std::string();
        std::string got(size, '\0');
        uint64_t count = 0;
        if (!Step("read " + std::to_string(*id) + " @" + std::to_string(offset), OK, {},
                  [&] { count = m_sdk.ReadInto(*id, got.data(), size, offset); }))
            return;
        got.resize(count);
        EXPECT_EQ(got, expected) << Trail();
        file.read = true;
    }

    void WriteStep()
    {
        const std::optional<uint64_t> id = AnyHandle(true);
        if (!id)
            return CreateStep();
        OpenFile& file = m_handles[*id];
        std::string& bytes = file.inode->bytes;
        const uint64_t offset = file.append ? bytes.size() : Uniform(0, int(bytes.size()) + 5);
        std::string data(Uniform(1, 40), '\0');
        for (char& c : data)
            c = char('a' + Uniform(0, 25));
        size_t count = 0;
        if (!Step("write " + std::to_string(*id) + " @" + std::to_string(offset) + " " + data, OK, {},
                  [&]
                  { count = m_sdk.WriteFrom(*id, data.data(), data.size(), file.append ? Uniform(0, 9) : offset); }))
            return;
        EXPECT_EQ(count, data.size());
        if (bytes.size() < offset + data.size())
            bytes.resize(offset + data.size(), '\0');
        bytes.replace(offset, data.size(), data);
        file.inode->time.reset();
        file.written = true;
        if (!file.append)
            return;
        // An append goes to the end whatever offset the caller names: the size says where it went.
        EXPECT_EQ(m_sdk.GetSizeByHandle(*id), int64_t(bytes.size())) << Trail();
    }

    void CloseStep()
    {
        const std::optional<uint64_t> id = AnyHandle();
        if (!id)
            return;
        const OpenFile file = m_handles[*id];
        std::vector<std::string> events;
        if (file.read)
            events.push_back("FileRead " + file.eventPath);
        if (file.written)
            events.push_back("FileWritten " + file.eventPath);
        Step("close " + std::to_string(*id), OK, events, [&] { m_sdk.Close(*id); });
        --file.inode->open;
        if (file.written)
            file.inode->time.reset();
        m_handles.erase(*id);
    }

    void TruncateStep()
    {
        const std::optional<uint64_t> id = AnyHandle(true);
        if (id && Chance(50))
        {
            OpenFile& file = m_handles[*id];
            const uint64_t size = Uniform(0, 2 * int(file.inode->bytes.size()) + 5);
            if (Step("truncate " + std::to_string(*id) + " to " + std::to_string(size), OK, {},
                     [&] { m_sdk.SetEndOfFileByHandle(*id, size); }))
            {
                file.inode->bytes.resize(size, '\0');
                file.inode->time.reset();
                file.written = true;
            }
            return;
        }
        const Parts parts = AnyPath();
        const Where where = Find(parts);
        if (where.shape == Where::Exists && where.node->type != Type::File)
            return;
        const uint64_t size = Uniform(0, 40);
        if (Step("truncate " + Text(parts) + " to " + std::to_string(size), LookupOutcome(where), {},
                 [&] { m_sdk.SetEndOfFile(Text(parts), size); }))
        {
            where.node->inode->bytes.resize(size, '\0');
            where.node->inode->time.reset();
        }
    }

    void DeleteStep()
    {
        const Parts parts = AnyPath();
        const Where where = Find(parts);
        if (where.shape == Where::Exists && where.node->inode->open > 0)
            return;
        Outcome expected = LookupOutcome(where);
        if (expected == OK && where.node->type == Type::Dir)
            expected = IS_DIR;
        if (Step("delete " + Text(parts), expected, Events("FileDelete", Text(parts)),
                 [&] { m_sdk.Delete(Text(parts)); }))
            Remove(where, parts);
    }

    void MoveStep()
    {
        const std::optional<Parts> existing = ExistingPath();
        const Parts source = existing && Chance(90) ? *existing : AnyPath();
        const Parts destination = AnyPath();
        const Where from = Find(source);
        const Where to = Find(destination);
        const bool replace = Chance(50);
        Outcome expected = LookupOutcome(from);
        if (expected == OK)
        {
            const bool sourceIsDir = from.node->type == Type::Dir;
            const bool throughSource = std::count(to.way.begin(), to.way.end(), from.node) != 0;
            if (throughSource || to.shape == Where::MissingParent)
                expected = INVALID;
            else if (to.shape == Where::UnderNonDir)
                expected = NOT_DIR;
            else if (to.node == from.node)
                expected = OK;
            else if (to.shape == Where::Exists && to.node->type == Type::Dir)
                expected = !sourceIsDir || !replace ? DIR_EXISTS : to.node->children.empty() ? OK : NOT_EMPTY;
            else if (to.shape == Where::Exists)
                expected = sourceIsDir || !replace ? FILE_EXISTS : OK;
            if (to.shape == Where::Exists && to.node != from.node && expected == OK && AnyOpen(*to.node))
                return;
        }
        const std::string a = Text(source), b = Text(destination);
        if (!Step("move " + a + " " + b + (replace ? " replace" : ""), expected,
                  {"Move " + Audited(a) + " -> " + Audited(b)},
                  [&]
                  {
                      if (replace)
                          m_fs.Move(a, b, true);
                      else
                          m_sdk.Move(a, b);
                  }))
            return;
        std::unique_ptr<Node> node = Remove(from, source);
        node->name = Nfd(destination.back());
        const Where target = Find(destination);
        target.parent->children[Key(destination.back())] = std::move(node);
        target.parent->inode->time.reset();
    }

    void MkdirStep()
    {
        const Parts parts = NewPath();
        const Where where = Find(parts);
        if (Step("mkdir " + Text(parts), CreateOutcome(where), Events("DirectoryCreate", Text(parts)),
                 [&] { m_sdk.CreateDir(Text(parts)); }))
            Add(where, parts, Type::Dir);
    }

    void Deletions(const Node& node, const std::string& text, std::vector<std::string>* events) const
    {
        for (const auto& [key, child] : node.children)
        {
            const std::string inner = text + "/" + child->name;
            if (child->type == Type::Dir)
                Deletions(*child, inner, events);
            else
                events->push_back(Event("FileDelete", inner));
        }
        events->push_back(Event("DirectoryDelete", text));
    }

    void RmdirStep()
    {
        const Parts parts = AnyPath();
        const Where where = Find(parts);
        const bool recursive = Chance(50);
        const std::string text = Text(parts);
        Outcome expected = LookupOutcome(where);
        std::vector<std::string> events = Events("DirectoryDelete", text);
        if (expected == OK)
        {
            if (where.node->type != Type::Dir)
            {
                if (recursive)
                    return;
                expected = NOT_DIR;
            }
            else if (recursive)
            {
                if (AnyOpen(*where.node))
                    return;
                events.clear();
                Deletions(*where.node, text, &events);
            }
            else if (!where.node->children.empty())
                expected = NOT_EMPTY;
        }
        if (Step(
                "rmdir " + text + (recursive ? " recursive" : ""), expected, events,
                [&] { m_sdk.DeleteDir(text, recursive); }, true))
            Remove(where, parts);
    }

    struct Listed
    {
        std::string name;
        int type;
        uint64_t size;
        bool operator<(const Listed& o) const { return name < o.name; }
        bool operator==(const Listed& o) const = default;
    };

    static std::vector<Listed> Expected(const Node& dir)
    {
        std::vector<Listed> out;
        for (const auto& [key, child] : dir.children)
            out.push_back({child->name, child->type, child->type == Type::File ? child->inode->bytes.size() : 0});
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::vector<Listed> Got(const std::vector<FsEntry>& entries)
    {
        std::vector<Listed> out;
        for (const FsEntry& e : entries)
            out.push_back({e.name, e.type, e.type == Type::File ? e.size : 0});
        std::sort(out.begin(), out.end());
        return out;
    }

    void ListStep()
    {
        const Parts parts = Chance(20) ? Parts() : AnyPath();
        const Where where = Find(parts);
        if (where.shape == Where::Exists && where.node->type != Type::Dir)
            return;
        const std::string text = Text(parts);
        std::vector<FsEntry> whole, paged;
        if (!Step("list " + text, LookupOutcome(where), {}, [&] { whole = m_sdk.ReadDir(text); }))
            return;
        EXPECT_EQ(Got(whole), Expected(*where.node)) << Trail();
        const uint64_t pageSize = Uniform(1, 3);
        Step("list " + text + " by " + std::to_string(pageSize), OK, {},
             [&]
             {
                 Tuple cursor;
                 for (int pages = 0; pages < 100; ++pages)
                 {
                     ReadDirResult page = m_fs.ReadDirPartial(text, cursor, pageSize);
                     EXPECT_LE(page.entries.size(), pageSize);
                     paged.insert(paged.end(), page.entries.begin(), page.entries.end());
                     if (page.cursor.IsEmpty())
                         break;
                     cursor = page.cursor;
                 }
             });
        EXPECT_EQ(Got(paged), Expected(*where.node)) << Trail();
    }

    void ExistsStep()
    {
        const Parts parts = AnyPath();
        const Where where = Find(parts);
        const bool exists = where.shape == Where::Exists;
        bool file = false, dir = false;
        if (!Step("exists " + Text(parts), OK, {},
                  [&]
                  {
                      file = m_sdk.FileExists(Text(parts));
                      dir = m_sdk.DirExists(Text(parts));
                  }))
            return;
        EXPECT_EQ(file, exists && where.node->type == Type::File) << Trail();
        EXPECT_EQ(dir, exists && where.node->type == Type::Dir) << Trail();
    }

    void EntryStep()
    {
        const Parts parts = AnyPath();
        const Where where = Find(parts);
        FsEntry entry;
        if (!Step("entry " + Text(parts), LookupOutcome(where), {}, [&] { entry = m_sdk.GetEntry(Text(parts)); }))
            return;
        const Node& node = *where.node;
        EXPECT_EQ(entry.name, node.name) << Trail();
        EXPECT_EQ(entry.type, node.type) << Trail();
        if (node.type == Type::File)
        {
            EXPECT_EQ(entry.size, node.inode->bytes.size()) << Trail();
        }
        EXPECT_EQ(entry.unixMode, node.inode->mode) << Trail();
        EXPECT_EQ(entry.unixUid, node.inode->uid) << Trail();
        EXPECT_EQ(entry.unixGid, node.inode->gid) << Trail();
        if (node.inode->time)
        {
            EXPECT_EQ(entry.updateTime, *node.inode->time) << Trail();
        }
    }

    void SymlinkStep()
    {
        const Parts parts = NewPath();
        const Where where = Find(parts);
        const std::string target = Chance(50) ? Text(AnyPath()) : "../" + Spell(Pick(NAMES));
        const std::string text = Text(parts);
        if (Step("symlink " + text + " -> " + target, CreateOutcome(where),
                 {Event("SymlinkCreate", text) + " -> " + Rooted(Nfd(target))},
                 [&] { m_sdk.CreateSymlink(target, text); }))
            Add(where, parts, Type::Link)->target = Nfd(target);
    }

    void ReadLinkStep()
    {
        const std::optional<Parts> link = ExistingPath([](const Node& n) { return n.type == Type::Link; });
        const Parts parts = link && Chance(80) ? *link : AnyPath();
        const Where where = Find(parts);
        std::string target;
        const bool isLink = where.shape == Where::Exists && where.node->type == Type::Link;
        if (Step("readlink " + Text(parts), isLink ? OK : INVALID, {},
                 [&] { target = m_sdk.ReadSymlink(Text(parts)); }))
        {
            EXPECT_EQ(target, where.node->target) << Trail();
        }
    }

    void HardLinkStep()
    {
        const std::optional<Parts> file = ExistingPath([](const Node& n) { return n.type != Type::Link; });
        const Parts existing = file && Chance(90) ? *file : AnyPath();
        const Parts parts = NewPath();
        const Where from = Find(existing);
        const Where where = Find(parts);
        // The existing entry, the new link's directories, the existing entry's type, then the new link.
        Outcome expected = LookupOutcome(from);
        if (expected == OK)
            expected = where.shape == Where::MissingParent ? INVALID
                       : from.node->type != Type::File     ? HARD_LINK_TO_DIR
                                                           : CreateOutcome(where);
        if (!Step("hardlink " + Text(parts) + " = " + Text(existing), expected, {},
                  [&] { m_fs.CreateHardLink(Text(existing), Text(parts)); }))
            return;
        auto node = std::make_unique<Node>();
        node->type = Type::File;
        node->name = Nfd(parts.back());
        node->inode = from.node->inode;
        where.parent->children[Key(parts.back())] = std::move(node);
        where.parent->inode->time.reset();
    }

    void AttributeStep()
    {
        const auto [parts, where, text, expected] = AnyTarget();
        const std::string name = "user." + Pick(std::vector<std::string>{"k", "colour", "x y"});
        switch (Uniform(0, 3))
        {
        case 0:
        {
            std::string value(Uniform(0, 12), 'v');
            value += std::to_string(Uniform(0, 99));
            SetAttrParams params;
            params.name = name;
            if (Step("setattr " + text + " " + name + "=" + value, expected, Events("ExtendedAttributeSet", text),
                     [&] { m_fs.SetAttribute(text, params, MemRange(value.data(), value.size())); }))
                where.node->inode->attributes[name] = value;
            return;
        }
        case 1:
        {
            MutableBuffer value;
            GetAttrOutcome got;
            GetAttrParams params;
            params.name = name;
            if (!Step("getattr " + text + " " + name, expected, {},
                      [&] { got = m_fs.GetAttribute(text, params, &value); }))
                return;
            const auto& attributes = where.node->inode->attributes;
            const auto it = attributes.find(name);
            EXPECT_EQ(got.found, it != attributes.end()) << Trail();
            if (got.found && it != attributes.end())
            {
                EXPECT_EQ(std::string(value.Data(), value.Size()), it->second) << Trail();
            }
            return;
        }
        case 2:
        {
            ListAttrResult listed;
            if (!Step("listattr " + text, expected, {}, [&] { listed = m_fs.ListAttributes(text); }))
                return;
            std::vector<std::string> names, wanted;
            for (const ListAttrElem& e : listed)
                if (e.name.rfind("user.", 0) == 0)
                    names.push_back(e.name);
            for (const auto& [n, v] : where.node->inode->attributes)
                wanted.push_back(n);
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, wanted) << Trail();
            return;
        }
        default:
        {
            RemoveAttrOutcome outcome;
            if (!Step("rmattr " + text + " " + name, expected, Events("ExtendedAttributeDelete", text),
                      [&] { outcome = m_fs.RemoveAttribute(text, name); }))
                return;
            EXPECT_EQ(outcome.removed, where.node->inode->attributes.erase(name) == 1) << Trail();
        }
        }
    }

    void MetadataStep()
    {
        const auto [parts, where, text, expected] = AnyTarget();
        switch (Uniform(0, 2))
        {
        case 0:
        {
            const bool dir = where.node && where.node->type == Type::Dir;
            const uint32_t mode = dir ? Pick(std::vector<uint32_t>{0755, 0700, 0775})
                                      : Pick(std::vector<uint32_t>{0600, 0644, 0664, 0700, 0755});
            if (Step("mode " + text + " " + std::to_string(mode), expected, {}, [&] { m_fs.SetUnixMode(text, mode); }))
                where.node->inode->mode = (where.node->inode->mode & TYPE_BITS) | mode;
            return;
        }
        case 1:
        {
            const UnixPermissions::Owner owner{uint32_t(Uniform(0, 3000)), uint32_t(Uniform(0, 3000))};
            if (Step("owner " + text, expected, {}, [&] { m_fs.SetUnixOwner(text, owner); }))
            {
                where.node->inode->uid = owner.uid;
                where.node->inode->gid = owner.gid;
            }
            return;
        }
        default:
        {
            const uint64_t time = 1'600'000'000'000'000'000ull + uint64_t(Uniform(0, 1'000'000)) * 1000;
            if (Step("time " + text + " " + std::to_string(time), expected, {},
                     [&] { m_fs.SetUpdateTime(text, time); }))
                where.node->inode->time = time;
        }
        }
    }

    void PinStep()
    {
        const auto [parts, where, text, expected] = AnyTarget();
        switch (Uniform(0, 2))
        {
        case 0:
            if (Step("pin " + text, expected, Events("Pin", text), [&] { m_fs.Pin(text); }))
                where.node->inode->pinned = true;
            return;
        case 1:
            if (Step("unpin " + text, expected, Events("Unpin", text), [&] { m_fs.Unpin(text); }))
                where.node->inode->pinned = false;
            return;
        default:
        {
            bool pinned = false;
            if (Step("pinned " + text, expected, {}, [&] { pinned = m_fs.IsPinned(text); }))
            {
                EXPECT_EQ(pinned, where.node->inode->pinned) << Trail();
            }
        }
        }
    }

    void LockStep()
    {
        const std::optional<uint64_t> id = AnyHandle();
        if (!id)
            return OpenStep();
        const uint64_t offset = Uniform(0, 100), length = Uniform(1, 100);
        const std::string type = Pick(std::vector<std::string>{"shared", "exclusive", "read", "write"});
        bool granted = false;
        if (Step("lock " + std::to_string(*id) + " " + type, OK, {},
                 [&] { granted = m_sdk.LockByteRange(*id, offset, length, type, Chance(50)); }))
        {
            EXPECT_TRUE(granted) << Trail();
        }
        Step("unlock " + std::to_string(*id), OK, {},
             [&]
             {
                 if (Chance(50))
                     m_sdk.UnlockByteRange(*id, offset, length);
                 else
                     m_sdk.UnlockAllByteRanges(*id);
             });
    }

    void VolumeStep()
    {
        Step("volume", OK, {},
             [&]
             {
                 m_sdk.GetSize();
                 m_sdk.GetStatistics();
                 m_fs.FlushAll();
                 m_sdk.SyncAll();
             });
    }

    void CheckTree(const Node& dir, const Parts& parts)
    {
        const std::string text = Text(parts);
        EXPECT_EQ(Got(m_sdk.ReadDir(text)), Expected(dir)) << text;
        for (const auto& [key, child] : dir.children)
        {
            Parts inner = parts;
            inner.push_back(child->name);
            if (child->type == Type::Dir)
                CheckTree(*child, inner);
            else if (child->type == Type::File)
            {
                const uint64_t id = m_sdk.Open(Text(inner), "r", "");
                std::string bytes(child->inode->bytes.size() + 1, '\0');
                bytes.resize(m_sdk.ReadInto(id, bytes.data(), int64_t(bytes.size()), 0));
                m_sdk.Close(id);
                EXPECT_EQ(bytes, child->inode->bytes) << Text(inner);
            }
        }
    }

    std::mt19937_64 m_rng;
    FacadeStack m_stack;
    FileSystemAspects& m_fs;
    VelorNativeSdk::FileSystem m_sdk;
    std::unique_ptr<Node> m_root;
    std::string m_prefix;
    std::map<uint64_t, OpenFile> m_handles;
    std::vector<std::string> m_log;
};

class FacadeModelTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(FacadeModelTest, RandomStepsMatchTheModel)
{
    const uint64_t seed = TestSeed();
    std::cout << "VELOR_SEED=" << seed << std::endl;
    SCOPED_TRACE("VELOR_SEED=" + std::to_string(seed));
    FacadeModel model(seed, GetParam());
    model.Steps(1200);
    if (!HasFailure())
        model.CheckAll();
}

INSTANTIATE_TEST_SUITE_P(RootPoints, FacadeModelTest, ::testing::Values(std::string(), std::string("team")),
                         [](const auto& info) { return info.param.empty() ? std::string("Root") : info.param; });
} // namespace
