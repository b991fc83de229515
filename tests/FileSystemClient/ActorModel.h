#pragma once
// A plain in-memory model of a volmark's tree as the file system actor should show it, and the random
// walk that drives the actor and the model side by side. Names are compared without regard to case and
// kept as given; a node holds its kind, bytes, link target, mode, owner, update time (known only while no
// write followed a time change), extended attributes and link count (hard links share the node).
//
// Each step picks an operation and its arguments from the current tree (now and then a missing or wrong
// one), runs it on the actor, and compares the result or the error text with what the model says; the
// model then applies the change when the operation succeeded. Every `checkEvery` steps the whole tree is
// compared: every listing (read in pages of random size), every entry's kind, size, mode and owner, and
// every file's bytes. A shared subtree can be read-only; the folders above the shares are virtual.
//
// The walk is reproducible from its seed (printed by the caller); `Step` also returns a text of what it
// did, journalled by the crash test's child before it acknowledges the step.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ActorStack.h"

namespace ClientTest
{
struct ModelNode
{
    FsEntry::Type kind = FsEntry::File;
    std::string bytes;
    std::string target;
    uint32_t mode = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::optional<uint64_t> time;
    std::map<std::string, std::string> attributes;
    bool writable = true;
    bool isVirtual = false;
    // Lower-cased name -> (name as given, node).
    std::map<std::string, std::pair<std::string, std::shared_ptr<ModelNode>>> children;
};

struct ModelOptions
{
    VolmarkVersion version = VolmarkV11;
    uint64_t seed = 1;
    int steps = 400;
    int checkEvery = 50;
    // The paths below which the walk works, with whether each is writable (empty: the root, writable).
    std::vector<std::pair<std::string, bool>> areas;
};

class ActorModel
{
public:
    ActorModel(ActorStack* stack, ModelOptions options);

    // Adds what exists already (read from the actor through the admin stack's eyes, or made by the caller).
    std::shared_ptr<ModelNode> Root() const { return m_root; }
    static std::shared_ptr<ModelNode> MakeDir(bool writable);

    // One random step; the text names the operation and its outcome.
    std::string Step();
    // Compares the whole tree; failures are reported through gtest.
    void CompareAll();
    // What differs between the actor's tree and the model's, as texts.
    std::vector<std::string> Differences();
    void SetRoot(std::shared_ptr<ModelNode> root) { m_root = std::move(root); }
    // A deep copy in which hard links still share their node.
    static std::shared_ptr<ModelNode> Clone(const std::shared_ptr<ModelNode>& root);

    // One step that changes the tree (of the operations a fault of `kind` touches: "create", "delete",
    // "put", "truncate"; any other: all), run tolerantly: the model applies what it expects to succeed
    // whatever the actor answers (the model then holds the state after the step); whether the actor's
    // answer differed is kept in Mismatch().
    std::string TolerantChange(const std::string& kind);
    bool Mismatch() const { return m_mismatch; }
    // Steps that follow run tolerantly too (a replay of steps whose answers are not known).
    void SetTolerant(bool tolerant) { m_tolerant = tolerant; }
    // The first answer of the actor that differed from the model's, with what the model expected.
    const std::string& Answer() const { return m_answer; }
    void Run();

    // The last failure's context for messages.
    std::string Where() const;

private:
    struct Open
    {
        FileHandle handle;
        std::shared_ptr<ModelNode> node;
        DesiredAccess::Type access = 0;
        std::string at;
        // The link the handle was opened through: where it is now, and whether it was deleted or replaced
        // (requests through the handle then name nothing).
        std::shared_ptr<ModelNode> parent;
        std::string lower;
        bool gone = false;
    };
    struct Lookup
    {
        std::shared_ptr<ModelNode> parent;
        std::shared_ptr<ModelNode> node;
        std::string name;
        std::string error;
    };
    struct Lock
    {
        uint64_t handle;
        FileId file;
        uint64_t offset;
        uint64_t length;
        bool exclusive;
    };

    // The parent of a missing entry, or the file a path goes through as its parent (then `error` says
    // so); `node` when the entry exists.
    Lookup Find(const std::string& p, int depth = 0) const;
    std::string ParentError(const Lookup& found) const;
    // INVALID, or LOOP when the path met too many links.
    static std::string Missing(const Lookup& found);
    static bool Contains(const std::shared_ptr<ModelNode>& dir, const std::shared_ptr<ModelNode>& node);
    std::string PickExisting(std::function<bool(const ModelNode&)> filter);
    std::string PickNew();
    std::string PickDir(bool writableOnly);
    std::vector<std::string> All(std::function<bool(const ModelNode&)> filter) const;
    void Walk(const std::string& at, const std::shared_ptr<ModelNode>& node,
              std::vector<std::pair<std::string, std::shared_ptr<ModelNode>>>* out) const;
    bool Writable(const std::shared_ptr<ModelNode>& node) const;
    uint32_t DefaultMode(FsEntry::Type kind) const;
    void Expect(const std::string& what, const std::string& actual, const std::string& expected);
    bool Applies(const std::string& actual, const std::string& expected) const;
    // The link at (parent, name) was deleted or replaced.
    void Drop(const std::shared_ptr<ModelNode>& parent, const std::string& name);
    std::string Resolve(const std::string& p, int depth, std::shared_ptr<ModelNode>* out) const;

    std::string DoCreate(bool dir);
    std::string DoCreateFile();
    std::string DoCreateDir();
    std::string DoDeleteFile();
    std::string DoDeleteDir();
    std::string DoOpen();
    std::string DoWrite();
    std::string DoRead();
    std::string DoTruncate();
    std::string DoMove();
    std::string DoDelete(bool dir);
    std::string DoList();
    std::string DoSymlink();
    std::string DoHardLink();
    std::string DoAttribute();
    std::string DoMode();
    std::string DoOwner();
    std::string DoTime();
    std::string DoLock();
    std::string DoClose();

    ActorStack* m_stack;
    ModelOptions m_options;
    std::mt19937_64 m_random;
    std::shared_ptr<ModelNode> m_root;
    std::vector<Open> m_open;
    std::vector<Lock> m_locks;
    int m_step = 0;
    bool m_tolerant = false;
    bool m_mismatch = false;
    std::string m_answer;
    std::string m_last;
};

// Lines such as the model's differences, each on a line of its own, for a failure message.
inline std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}
} // namespace ClientTest
