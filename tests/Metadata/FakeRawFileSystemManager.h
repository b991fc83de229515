#pragma once
// A raw file system manager over an in-memory map of backward path records made by the real codecs and the
// real AES object: Add() encrypts an entry's keys as the key hierarchy asks (forward key under the parent's
// forward key, a directory's backward key under its own forward key, the parent's backward key under the
// entry's backward key, all with the IV of the name HMAC), builds the forward record with FwdKvHelper and
// keeps the backward record ToBwdKeyValue derives from it. TryGetEntryInfo parses that record back. Counts
// the reads so tests can see what a lookup walked.

#include <map>
#include <string>

#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Crypto/AESCryptoBase.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/FwdKvHelper.h"
#include "Metadata/RawFileSystemManager.h"

class FakeRawFileSystemManager : public RawFileSystemManager
{
public:
    explicit FakeRawFileSystemManager(const AESCryptoBase& aes) : m_aes(aes) {}

    // Writes the records of `id` below `parent` (whose keys are given) and returns the entry's keys.
    void Add(const FileId& parent, const CryptoKeys& parentKeys, const FileId& id, const std::string& name,
             FsEntry::Type type, const CryptoKeys& keys)
    {
        const MutableBuffer hmac = m_aes.GetHmac(name, parentKeys.fwdKey);
        const std::string iv = NodeKvHelper::Hmac::ToIv(hmac.ToMemRange());
        const AESValue encFwd = m_aes.Encrypt(keys.fwdKey, AESCryptoKey(parentKeys.fwdKey, iv));
        const AESValue encBwd = m_aes.Encrypt(keys.bwdKey, AESCryptoKey(keys.fwdKey, iv));
        const AESValue encParent = m_aes.Encrypt(parentKeys.bwdKey, AESCryptoKey(keys.bwdKey, iv));
        const AESValue encName = m_aes.Encrypt(name, AESCryptoKey(keys.bwdKey, iv));
        std::optional<MemRange> dir;
        if (type == FsEntry::Dir)
            dir = encBwd.ToMemRange();
        const Tuple key = NodeKvHelper::FwdBase::MakeKey(LinkId(parent), hmac.ToMemRange());
        const Tuple value = m_fwd.MakeValue(encName.ToMemRange(), LinkId(id), id, type, encFwd.ToMemRange(), dir,
                                            encParent.ToMemRange(), MemRange(), false);
        m_records[id] = m_fwd.ToBwdKeyValue(ConstKeyValue{key, value});
    }

    // Writes a record from bytes encrypted elsewhere.
    void AddEncrypted(const FileId& parent, const FileId& id, const std::string& hmac, FsEntry::Type type,
                      const std::string& encFwd, const std::optional<std::string>& encBwd, const std::string& encParent)
    {
        std::optional<MemRange> dir;
        if (encBwd)
            dir = MemRange(encBwd->data(), encBwd->size());
        const Tuple key = NodeKvHelper::FwdBase::MakeKey(LinkId(parent), MemRange(hmac.data(), hmac.size()));
        const Tuple value =
            m_fwd.MakeValue(MemRange("n", 1), LinkId(id), id, type, MemRange(encFwd.data(), encFwd.size()), dir,
                            MemRange(encParent.data(), encParent.size()), MemRange(), false);
        m_records[id] = m_fwd.ToBwdKeyValue(ConstKeyValue{key, value});
    }

    void Remove(const FileId& id) { m_records.erase(id); }
    // Replaces the record's value (to tamper with it).
    KeyValue& Record(const FileId& id) { return m_records.at(id); }

    bool TryGetEntryInfo(const FileId& entry, FileId* parent, std::string* iv, BasicMutableBuffer* encName,
                         BasicMutableBuffer* encKey) const override
    {
        return TryGetEntryInfo(entry, parent, nullptr, iv, encName, encKey, nullptr, nullptr);
    }

    bool TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type, std::string* iv,
                         BasicMutableBuffer* encName, BasicMutableBuffer* encFwdKey,
                         std::optional<MutableBuffer>* encBwdKey, BasicMutableBuffer* encParentBwdKey) const override
    {
        ++reads;
        auto found = m_records.find(entry);
        if (found == m_records.end())
            return false;
        LinkId parentLink;
        MutableBuffer prefix;
        NodeKvHelper::BwdBase::ParseKey(found->second.key, &parentLink, nullptr, &prefix);
        if (parent)
            *parent = parentLink.ToFileId();
        if (iv)
            *iv = NodeKvHelper::Hmac::PrefixToIv(prefix.ToMemRange());
        m_bwd.ParseValue(found->second.value, encName, type, encFwdKey, encBwdKey, encParentBwdKey);
        return true;
    }

    bool IsInSubtree(const FileId& ancestor, const FileId& entry) const override
    {
        FileId cur = entry;
        while (!FsUtils::IsRootId(cur))
        {
            auto found = m_records.find(cur);
            if (found == m_records.end())
                return false;
            cur = NodeKvHelper::BwdBase::ParseParentLinkId(found->second.key).ToFileId();
            if (cur == ancestor)
                return true;
        }
        return false;
    }

    mutable int reads = 0;

private:
    const AESCryptoBase& m_aes;
    FwdKvHelper m_fwd;
    BwdKvHelper m_bwd;
    std::map<FileId, KeyValue> m_records;
};
