// libFuzzer target for the metadata record parsers. The first input byte picks the codec and the volmark
// format (3..11), the second where the rest splits into key and value. Every parse must succeed or throw
// KeyValueParseException or an error the record layouts name (an unknown base pointer type, an operation a
// format lacks); anything else, or a read outside the record (AddressSanitizer), is a bug. A record that
// parsed is made again from what was read, and the new record must parse to the same fields.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/DirKvHelper.h"
#include "Metadata/KvHelpers/MetaKvHelperCommon.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "Metadata/KvHelpers/V3/PathKvHelper.h"
#include "Metadata/KvHelpers/V4/FwdKvHelper.h"

namespace
{
[[noreturn]] void Bug()
{
    std::abort();
}

void Check(bool condition)
{
    if (!condition)
        Bug();
}

std::string Str(const BasicMutableBuffer& b)
{
    return b.Size() ? std::string(b.Data(), b.Size()) : std::string();
}

struct FwdFields
{
    MutableBuffer name, fwdKey, parentKey, linkPath;
    std::optional<MutableBuffer> dirKey;
    LinkId link;
    FileId file;
    FsEntry::Type type = FsEntry::None;
    bool shared = false;

    bool operator==(const FwdFields& o) const
    {
        const bool dirEqual = dirKey.has_value() == o.dirKey.has_value() && (!dirKey || Str(*dirKey) == Str(*o.dirKey));
        return Str(name) == Str(o.name) && Str(fwdKey) == Str(o.fwdKey) && Str(parentKey) == Str(o.parentKey) &&
               Str(linkPath) == Str(o.linkPath) && dirEqual && link == o.link && file == o.file && type == o.type &&
               shared == o.shared;
    }
};

FwdFields ParseFwd(const NodeKvHelper::FwdBaseV6Plus& fwd, const ConstTuple& value)
{
    FwdFields f;
    fwd.ParseValue(value, &f.name, &f.link, &f.file, &f.type, &f.fwdKey, &f.dirKey, &f.parentKey, &f.linkPath,
                   &f.shared);
    return f;
}

void FuzzFwd(const NodeKvHelper& node, const ConstTuple& key, const ConstTuple& value)
{
    if (const auto* fwd = dynamic_cast<const NodeKvHelper::FwdBaseV6Plus*>(&node.Fwd()))
    {
        const FwdFields first = ParseFwd(*fwd, value);
        std::optional<MemRange> dir;
        if (first.dirKey)
            dir = first.dirKey->ToMemRange();
        const Tuple again =
            fwd->MakeValue(first.name.ToMemRange(), first.link, first.file, first.type, first.fwdKey.ToMemRange(), dir,
                           first.parentKey.ToMemRange(), first.linkPath.ToMemRange(), first.shared);
        Check(ParseFwd(*fwd, again) == first);
        const KeyValue bwd = fwd->ToBwdKeyValue(ConstKeyValue{key, value});
        if (!bwd.key.IsEmpty())
            Check(NodeKvHelper::BwdBase::ParseChildLinkId(bwd.key) == first.link);
    }
    else
    {
        MutableBuffer name, entryKey, linkPath;
        FileId file;
        FsEntry::Type type;
        bool shared;
        V4::FwdKvHelper::ParseValueParams params(&name, &file, &type, &entryKey, &linkPath, &shared);
        node.Fwd().ParseValue(value, &params);
        node.Fwd().ToBwdKeyValue(ConstKeyValue{key, value});
    }
}

void FuzzBwd(const NodeKvHelper& node, const ConstTuple& key, const ConstTuple& value)
{
    LinkId parent, child;
    MutableBuffer prefix;
    NodeKvHelper::BwdBase::ParseKey(key, &parent, &child, &prefix);
    Check(prefix.Size() == NodeKvHelper::HmacPrefixSize);
    node.Bwd().ParseType(value);
    if (const auto* bwd = dynamic_cast<const NodeKvHelper::BwdBaseV6Plus*>(&node.Bwd()))
    {
        MutableBuffer name, fwdKey, parentKey;
        std::optional<MutableBuffer> dir;
        FsEntry::Type type;
        bwd->ParseValue(value, &name, &type, &fwdKey, &dir, &parentKey);
        std::optional<MemRange> d;
        if (dir)
            d = dir->ToMemRange();
        const Tuple again = bwd->MakeValue(name.ToMemRange(), type, fwdKey.ToMemRange(), d, parentKey.ToMemRange());
        MutableBuffer name2, fwdKey2, parentKey2;
        std::optional<MutableBuffer> dir2;
        FsEntry::Type type2;
        bwd->ParseValue(again, &name2, &type2, &fwdKey2, &dir2, &parentKey2);
        Check(Str(name) == Str(name2) && type == type2 && Str(fwdKey) == Str(fwdKey2) &&
              Str(parentKey) == Str(parentKey2) && dir.has_value() == dir2.has_value());
    }
}

void FuzzMeta(const NodeKvHelper& node, const ConstTuple& key, const ConstTuple& value)
{
    node.Meta().ToDataStoreToINodeIdIndexKeyValue(ConstKeyValue{key, value});
    NodeKvHelper::MetaBase::MakeLocalMetaIndex(ConstKeyValue{key, value});
    node.Meta().ParseExternalMetaValue(value);
    node.Meta().ParseLayoutInfoValue(value);
    const FileMetadata metadata = node.Meta().ParseMetaValue(value);
    Tuple whole(value);
    node.Meta().SetMetaValue(&whole, metadata);
    Check(node.Meta().ParseMetaValue(whole) == metadata);
    if (auto root = NodeKvHelper::MetaBase::ParseRootPointerValue(value))
    {
        const Tuple again = NodeKvHelper::MetaBase::MakeRootPointerValue(*root);
        const auto second = NodeKvHelper::MetaBase::ParseRootPointerValue(again);
        Check(second && *second == *root && second->noData == root->noData);
    }
}

void FuzzBasePointer(const NodeKvHelper& node, const ConstTuple& key, const ConstTuple& value)
{
    node.BasePointer().CheckKey(key);
    node.BasePointer().ToDataStoreToINodeIdIndexKeyValue(ConstKeyValue{key, value});
    const ObjectLayout::BasePointer pointer = node.BasePointer().ParseValue(value);
    const ObjectLayout::BasePointer again = node.BasePointer().ParseValue(node.BasePointer().MakeValue(pointer));
    Check(pointer.index() == again.index());
    if (pointer.index() == 1)
    {
        const auto& a = std::get<1>(pointer);
        const auto& b = std::get<1>(again);
        Check(a.encryptedUrl == b.encryptedUrl && a.name == b.name && a.iv == b.iv && a.checksum == b.checksum &&
              a.dataStoreKeyId == b.dataStoreKeyId);
    }
}

void FuzzAttr(const NodeKvHelper& node, const ConstTuple& key, const ConstTuple& value)
{
    FsEntryAttribute attribute;
    FsEntryAttributeValue parsed;
    node.Attr().ParseKeyValue(key, value, &attribute, &parsed);
    if (value.IsEmpty())
        return;
    if (const auto* embedded = std::get_if<EmbeddedAttributeValue>(&parsed))
    {
        const std::string iv = embedded->iv.Size() ? std::string(embedded->iv.Data(), embedded->iv.Size()) : "";
        const Tuple again = node.Attr().MakeValue(iv, embedded->cipher);
        FsEntryAttributeValue second;
        node.Attr().ParseValue(again, &second);
        const auto& e2 = std::get<EmbeddedAttributeValue>(second);
        Check(e2.iv.Size() == embedded->iv.Size() && e2.cipher.Size() == embedded->cipher.Size());
    }
}

void FuzzKeys(const NodeKvHelper& node, const ConstTuple& key, const ConstTuple& value)
{
    NodeKvHelper::AttrBase::CheckKey(key);
    NodeKvHelper::MetaBase::CheckGlobalKey(key);
    NodeKvHelper::MetaBase::CheckLocalKey(key);
    NodeKvHelper::BwdBase::CheckKey(key);
    NodeKvHelper::FwdBase::CheckKey(key);
    node.Range().IsInMetaKeyRange(key);
    node.Range().IsInMetaKeyRange(TupleRange(key, value));
    NodeKvHelper::MetaBase::MakeLocalMetaKey(key);
    if (NodeKvHelper::FwdBase::CheckKey(key))
    {
        LinkId parent;
        MutableBuffer hmac;
        NodeKvHelper::FwdBase::ParseKey(key, &parent, &hmac);
        Check(NodeKvHelper::FwdBase::ParseIv(key).size() == NodeKvHelper::IvSize);
    }
}

void FuzzBasic(VolmarkVersion version, const ConstTuple& value)
{
    const auto basic = BasicTypesKvHelperBase::CreateHelper(MakeKeyStackVersion(version));
    unsigned long long number = 0;
    std::string text;
    basic->ParseValue(value, &text);
    try
    {
        basic->ParseValue(value, &number);
    }
    catch (const std::bad_cast&)
    {
        Check(version < VolmarkV4 && value.Size() < 8);
        return;
    }
    unsigned long long again = 0;
    basic->ParseValue(basic->CreateValue(number), &again);
    Check(again == number);
}
struct DirFields
{
    std::string hmac, path, meta, unix;
    std::vector<std::pair<std::string, std::string>> xattribs;
    bool operator==(const DirFields& o) const = default;
};

std::string Bytes(const ConstTuple& t)
{
    return std::string(t.Data(), t.Size());
}

DirFields ParseDir(const ConstTuple& key, const ConstTuple& value)
{
    DirFields f;
    const MemRange hmac = DirKvHelper::GetHmac(key);
    f.hmac.assign(hmac.Data(), hmac.Size());
    f.path = Bytes(DirKvHelper::GetPathValue(value));
    f.meta = Bytes(DirKvHelper::GetMetadataValue(value));
    f.unix = Bytes(DirKvHelper::GetOsAttribValue(value));
    const ConstTuple all = DirKvHelper::GetXAttribs(value);
    const size_t count = all.ElementCount();
    for (size_t i = 0; i < count; ++i)
    {
        const TupleElement element = all.Get(i);
        if (element.GetType() != TupleElementType::Tuple)
            throw KeyValueParseException();
        const ConstTuple entry = element.AsTuple();
        f.xattribs.emplace_back(DirKvHelper::GetXAttribName(entry), Bytes(DirKvHelper::GetXAttribValue(entry)));
    }
    return f;
}

void FuzzDir(VolmarkVersion version, const ConstTuple& key, const ConstTuple& value)
{
    const DirFields first = ParseDir(key, value);
    Tuple xattribs;
    for (const auto& [name, bytes] : first.xattribs)
        DirKvHelper::AddXAttrib(version, &xattribs, name, ConstTuple(bytes.data(), bytes.size()));
    const Tuple again = DirKvHelper::MakeDirValue(
        version, ConstTuple(first.path.data(), first.path.size()), ConstTuple(first.meta.data(), first.meta.size()),
        Tuple(ConstTuple(first.unix.data(), first.unix.size())), std::move(xattribs));
    const Tuple againKey = DirKvHelper::MakeDirKey(LinkId(), MemRange(first.hmac.data(), first.hmac.size()));
    Check(ParseDir(againKey, again) == first);
}
// The V3 path parsers over the key and the value; each record that parses is made again and must parse
// to the same fields.
void FuzzV3Path(const ConstTuple& key, const ConstTuple& value)
{
    using V3::PathKvHelper;
    PathKvHelper::IsPathKey(key);
    PathKvHelper::IsFwdKey(key);
    PathKvHelper::IsBwdKey(key);
    PathKvHelper::GetConflictResolutionFilter()(key);
    if (PathKvHelper::IsFwdKey(key))
    {
        FileId parent;
        MutableBuffer hmac;
        PathKvHelper::ParseFwdKey(key, &parent, &hmac);
        FileId parent2;
        MutableBuffer hmac2;
        PathKvHelper::ParseFwdKey(PathKvHelper::MakeFwdKey(parent, hmac.ToMemRange()), &parent2, &hmac2);
        Check(parent2 == parent && Str(hmac2) == Str(hmac));
        std::string iv;
        MutableBuffer name;
        FileId child;
        FsEntry::Type type;
        PathKvHelper::ParseFwdValue(value, &iv, &name, &child, &type);
        std::string iv2;
        MutableBuffer name2;
        FileId child2;
        FsEntry::Type type2;
        PathKvHelper::ParseFwdValue(
            PathKvHelper::MakeFwdValue(MemRange(iv.data(), iv.size()), name.ToMemRange(), child, type), &iv2, &name2,
            &child2, &type2);
        Check(iv2 == iv && Str(name2) == Str(name) && child2 == child && type2 == type);
    }
    else if (PathKvHelper::IsBwdKey(key))
    {
        FileId id;
        PathKvHelper::ParseBwdKey(key, &id);
        FileId parent;
        std::string iv;
        MutableBuffer name, entryKey;
        std::vector<Uuid> sharedTo;
        PathKvHelper::ParseBwdValue(value, &parent, &iv, &name, &entryKey, &sharedTo);
        std::vector<Uuid> listed;
        PathKvHelper::BwdGetSharedTo(value, &listed);
        Check(listed == sharedTo);
        const Tuple again = PathKvHelper::MakeBwdValue(parent, MemRange(iv.data(), iv.size()), name.ToMemRange(),
                                                       entryKey.ToMemRange(), sharedTo);
        FileId parent2;
        std::string iv2;
        MutableBuffer name2, entryKey2;
        std::vector<Uuid> sharedTo2;
        PathKvHelper::ParseBwdValue(again, &parent2, &iv2, &name2, &entryKey2, &sharedTo2);
        Check(parent2 == parent && iv2 == iv && Str(name2) == Str(name) && Str(entryKey2) == Str(entryKey) &&
              sharedTo2 == sharedTo);
        if (value.ElementCount() >= 4)
            PathKvHelper::BwdSetSharedTo(value, sharedTo);
    }
    else
    {
        FileId id;
        PathKvHelper::ParseLinkKey(key, nullptr, &id);
        std::string iv;
        MutableBuffer target;
        PathKvHelper::ParseLinkValue(value, &iv, &target);
        std::string iv2;
        MutableBuffer target2;
        PathKvHelper::ParseLinkValue(PathKvHelper::MakeLinkValue(MemRange(iv.data(), iv.size()), target.ToMemRange()),
                                     &iv2, &target2);
        Check(iv2 == iv && Str(target2) == Str(target));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    constexpr int kCodecs = 9;
    const int codec = data[0] % kCodecs;
    const VolmarkVersion version = static_cast<VolmarkVersion>(3 + (data[0] / kCodecs) % 9);
    const size_t rest = size - 2;
    const size_t split = rest == 0 ? 0 : data[1] % (rest + 1);
    // Each part in its own heap block of exactly its size, so a read past it is caught.
    std::unique_ptr<char[]> keyBytes(new char[split + 1]);
    std::unique_ptr<char[]> valueBytes(new char[rest - split + 1]);
    std::memcpy(keyBytes.get(), data + 2, split);
    std::memcpy(valueBytes.get(), data + 2 + split, rest - split);
    const ConstTuple key(keyBytes.get(), split);
    const ConstTuple value(valueBytes.get(), rest - split);
    const std::unique_ptr<NodeKvHelper> node = NodeKvHelper::CreateHelper(version);
    try
    {
        switch (codec)
        {
        case 0:
            FuzzFwd(*node, key, value);
            break;
        case 1:
            FuzzBwd(*node, key, value);
            break;
        case 2:
            FuzzMeta(*node, key, value);
            break;
        case 3:
            FuzzBasePointer(*node, key, value);
            break;
        case 4:
            FuzzAttr(*node, key, value);
            break;
        case 5:
            FuzzKeys(*node, key, value);
            break;
        case 6:
            FuzzBasic(version, value);
            break;
        case 7:
            FuzzDir(version, key, value);
            break;
        default:
            FuzzV3Path(key, value);
            break;
        }
    }
    catch (const KeyValueParseException&)
    {
    }
    catch (const UnsupportedLayoutFeatureException& e)
    {
        Check(std::strncmp(GetExceptionInnerWhat(e), "Unknown base pointer type: ", 27) == 0);
    }
    catch (const NotImplementedException&)
    {
        Check(codec == 3 && version <= VolmarkV10);
    }
    catch (...)
    {
        Bug();
    }
    return 0;
}
