// Unix mode and owner of entries over the real attribute manager and metadata store: the defaults per kind,
// what each change stores (byte for byte) and reads back, the owner's merge and reset rules, and which
// nodes see what. chmod without file-type bits keeps the entry's kind.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "FileSystem/Client/Unix/UnixFsPlatformHelper.h"
#include "FileSystem/Client/Unix/UnixPermissionsHelper.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/NamespaceFixture.h"
#include "TestSupport/TempDir.h"

using namespace NamespaceTest;
using UnixPermissions::Owner;

namespace
{
constexpr uint32_t NG = Owner::NotGiven;
const Owner D = UnixPermissionsHelper::DEFAULT_OWNER;
// An owner unlike the process's own in both fields.
const Owner Other{D.uid + 1000, D.gid + 1000};

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
        out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
}

// The tuple encoding by hand: a UInt32 element is tag 3 and four little-endian bytes, Empty is tag 12.
std::string U32(uint32_t v)
{
    return std::string{'\x03', char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
const std::string EMPTY{'\x0c'};
// A further element of another kind, as the tuple writes it.
std::string Str(const std::string& text)
{
    return Tuple::Make(text).ToString();
}

class UnixPermissionsTest : public ::testing::Test
{
protected:
    UnixPermissionsTest()
    {
        ns.M().Start(nullptr);
        for (FsEntry::Type kind : {FsEntry::File, FsEntry::Dir, FsEntry::Link})
            entries[kind] =
                ns.M().Create({kind, LinkId(FsConstants::GetRootId()), "e" + std::to_string(int(kind)),
                               kind == FsEntry::Link ? std::optional<std::string>("t") : std::nullopt, std::nullopt});
        attributes = Manager(ns.node);
        helper = std::make_unique<UnixPermissionsHelper>(attributes.get());
    }
    std::unique_ptr<FileAttributeManager> Manager(NodeId node)
    {
        return std::make_unique<FileAttributeManager>(
            ns.failing.get(), ns.attrKv.get(), std::make_unique<DefaultSystemVisibilityProvider>(),
            std::make_unique<NullDataStreamReader>(), std::make_unique<NullDataStreamWriter>(), node);
    }
    // The stored value of the attribute as this node sees it, as hex; "-" when none.
    std::string Stored(const std::string& name, FsEntry::Type kind = FsEntry::File)
    {
        const EntryKey& e = entries.at(kind);
        MutableBuffer out;
        if (!attributes->GetAttribute(e.linkId, e.fileId, GetAttrParams{name, 0, 0}, &out))
            return "-";
        return Hex(out.ToString());
    }
    void Store(const std::string& name, const std::string& bytes, uint32_t visibility)
    {
        const EntryKey& e = entries.at(FsEntry::File);
        attributes->SetAttribute(e.linkId, e.fileId, SetAttrParams{name, visibility, 0, 0},
                                 MemRange(bytes.data(), bytes.size()), {});
    }
    const EntryKey& File() { return entries.at(FsEntry::File); }

    Namespace ns{VolmarkV11};
    std::map<FsEntry::Type, EntryKey> entries;
    std::unique_ptr<FileAttributeManager> attributes;
    std::unique_ptr<UnixPermissionsHelper> helper;
};
} // namespace

TEST_F(UnixPermissionsTest, EntriesWithoutAttributesReadTheirKindsDefaults)
{
    UnixFsPlatformHelper platform(attributes.get());
    const std::pair<FsEntry::Type, uint32_t> cases[] = {
        {FsEntry::File, 0100644}, {FsEntry::Dir, 040755}, {FsEntry::Link, 0120777}};
    for (const auto& [kind, mode] : cases)
    {
        FsEntry entry;
        entry.linkId = entries.at(kind).linkId;
        entry.id = entries.at(kind).fileId;
        entry.type = kind;
        platform.GetUnixPermissions(&entry);
        EXPECT_EQ(entry.unixMode, mode) << int(kind);
        EXPECT_EQ(entry.unixUid, D.uid);
        EXPECT_EQ(entry.unixGid, D.gid);
        const uint32_t windows = entry.windowsAttributes;
        platform.GetWindowsAttributes(&entry);
        EXPECT_EQ(entry.windowsAttributes, windows);
    }
    EXPECT_EQ(helper->GetMode(File().linkId, File().fileId, FsEntry::DataStream), 0777u);
    EXPECT_EQ(helper->GetMode(File().linkId, File().fileId, FsEntry::None), 0777u);
}

TEST_F(UnixPermissionsTest, ModeChangesStoreOnlyWhatDiffersFromTheKindsDefault)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> before; // "$vq.g" bytes before the call
        FsEntry::Type kind;
        uint32_t mode;
        std::string after; // hex of "$vq.g" after, "-" for none
        uint32_t reads;
    };
    const std::vector<Case> cases{
        {"0100600 on a plain file", std::nullopt, FsEntry::File, 0100600, Hex(U32(33152)), 0100600},
        {"back to the default removes it", U32(33152), FsEntry::File, 0100644, "-", 0100644},
        {"chmod 0777 keeps the file kind", std::nullopt, FsEntry::File, 0777, Hex(U32(0100777)), 0100777},
        {"chmod 0644 is the file default", std::nullopt, FsEntry::File, 0644, "-", 0100644},
        {"chmod 0644 over a stored 0100600", U32(33152), FsEntry::File, 0644, "-", 0100644},
        {"chmod 0700 on a directory", std::nullopt, FsEntry::Dir, 0700, Hex(U32(040700)), 040700},
        {"the same mode writes nothing", U32(0100600), FsEntry::File, 0100600, Hex(U32(0100600)), 0100600},
        {"the default over two elements keeps the second", U32(33152) + Str("x"), FsEntry::File, 0100644,
         Hex(U32(33188) + Str("x")), 0100644},
        {"a new mode over two elements keeps the second", U32(33152) + Str("x"), FsEntry::File, 0100640,
         Hex(U32(0100640) + Str("x")), 0100640},
        {"a first element that is no number reads the default", Str("junk"), FsEntry::File, 0100644, Hex(Str("junk")),
         0100644},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const EntryKey& e = File();
        attributes->RemoveAttribute(e.fileId, "$vq.g");
        if (c.before)
            Store("$vq.g", *c.before, AttributeVisibilities::UserNamespace);
        const uint64_t commits = ns.failing->commits;
        helper->SetMode(e.linkId, e.fileId, c.kind, c.mode);
        EXPECT_EQ(Stored("$vq.g"), c.after);
        EXPECT_EQ(helper->GetMode(e.linkId, e.fileId, c.kind), c.reads);
        if (c.before && Hex(*c.before) == c.after)
            EXPECT_EQ(ns.failing->commits, commits) << "nothing written";
    }
}

TEST_F(UnixPermissionsTest, OwnerChangesMergeWithTheStoredOwnerAndNeverStoreTheDefault)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> before; // "$vq.c" bytes before the call
        Owner given;
        std::string after; // hex of "$vq.c" after, "-" for none
        Owner reads;
    };
    const std::vector<Case> cases{
        {"nothing given changes nothing",
         U32(Other.uid) + U32(Other.gid),
         {NG, NG},
         Hex(U32(Other.uid) + U32(Other.gid)),
         Other},
        {"nothing given on no owner", std::nullopt, {NG, NG}, "-", D},
        {"a group alone keeps the stored user",
         U32(Other.uid) + U32(D.gid),
         {NG, Other.gid},
         Hex(U32(Other.uid) + U32(Other.gid)),
         Other},
        {"back to the process's own removes it", U32(D.uid) + U32(Other.gid), {NG, D.gid}, "-", D},
        {"a group alone on no owner",
         std::nullopt,
         {NG, Other.gid},
         Hex(U32(NG) + U32(Other.gid)),
         Owner{D.uid, Other.gid}},
        {"the process's own on no owner", std::nullopt, {D.uid, D.gid}, "-", D},
        {"a reset keeps further elements",
         U32(Other.uid) + U32(Other.gid) + Str("x"),
         {D.uid, D.gid},
         Hex(EMPTY + EMPTY + Str("x")),
         D},
        {"a new owner over a reset record", EMPTY + EMPTY + Str("x"), Other,
         Hex(U32(Other.uid) + U32(Other.gid) + Str("x")), Other},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const EntryKey& e = File();
        attributes->RemoveAttribute(e.fileId, "$vq.c");
        if (c.before)
            Store("$vq.c", *c.before, AttributeVisibilities::ThisNode);
        helper->SetOwner(e.linkId, e.fileId, c.given);
        EXPECT_EQ(Stored("$vq.c"), c.after);
        EXPECT_EQ(helper->GetOwner(e.linkId, e.fileId), c.reads);
    }
}

TEST_F(UnixPermissionsTest, ModeIsSharedAndOwnerStaysWithTheNodeThatSetIt)
{
    const EntryKey& e = File();
    helper->SetMode(e.linkId, e.fileId, FsEntry::File, 0100600);
    helper->SetOwner(e.linkId, e.fileId, Other);
    auto otherNode = Manager(NodeId(ns.node + 1));
    UnixPermissionsHelper elsewhere(otherNode.get());
    EXPECT_EQ(elsewhere.GetMode(e.linkId, e.fileId, FsEntry::File), 0100600u);
    EXPECT_EQ(elsewhere.GetOwner(e.linkId, e.fileId), D);
    EXPECT_EQ(helper->GetOwner(e.linkId, e.fileId), Other);
}

// On LMDB: chmod 0100600 stores a record, and chmod back to 0100644 removes it, as mdb_dump shows.
TEST(UnixPermissionsOnDiskTest, ModeBackToTheDefaultLeavesNoRecordInTheStore)
{
    TempDir dir("unix-mode");
    auto keys = [&]
    {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(
            ::popen(("mdb_dump '" + dir.Path().string() + "' 2>&1").c_str(), "r"), ::pclose);
        std::string out;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
            out.append(buffer, n);
        // After "HEADER=END": a line of key hex, a line of value hex, each record.
        std::set<std::string> found;
        std::istringstream lines(out.substr(out.find("HEADER=END") + 10));
        std::string key, value;
        while (std::getline(lines, key) && key != "DATA=END" && std::getline(lines, value))
            if (!key.empty())
                found.insert(key);
        return found;
    };
    std::set<std::string> before, changed, after;
    {
        const boost::filesystem::path path = dir.Path();
        Namespace ns(VolmarkV11, &path);
        ns.M().Start(nullptr);
        const EntryKey file =
            ns.M().Create({FsEntry::File, LinkId(FsConstants::GetRootId()), "f", std::nullopt, std::nullopt});
        FileAttributeManager attributes(
            ns.failing.get(), ns.attrKv.get(), std::make_unique<DefaultSystemVisibilityProvider>(),
            std::make_unique<NullDataStreamReader>(), std::make_unique<NullDataStreamWriter>(), ns.node);
        UnixPermissionsHelper helper(&attributes);
        ns.keyStore->Flush();
        before = keys();
        helper.SetMode(file.linkId, file.fileId, FsEntry::File, 0100600);
        ns.keyStore->Flush();
        changed = keys();
        helper.SetMode(file.linkId, file.fileId, FsEntry::File, 0100644);
        ns.keyStore->Flush();
        after = keys();
    }
    EXPECT_FALSE(before.empty());
    EXPECT_GT(changed.size(), before.size()) << "the changed mode is stored";
    EXPECT_EQ(after, before) << "back to the default, the mode record is gone";
}
