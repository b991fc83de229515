#pragma once
// FileAttributeKvHelperWrapper: reads and writes the attribute records of a volmark with their values
// encrypted under the entry's attribute key (AttributeCryptoManager) and a fresh IV per write, and resolves
// data-stream values through the volmark's stream reader.
//
//   write  plain --(key of the link, fresh IV)--> (IV, cipher) --codec--> value
//   read   value --codec--> embedded (IV, cipher) --decrypt--> plain | data stream --reader--> bytes
//
// An empty plain text is stored as an empty IV and cipher and read back without asking for a key. A size
// query of an embedded value is its cipher length (as long as the plain text): nothing is decrypted.
// Called by the file system actor and the managers it runs, one call at a time; the crypto context must
// outlive the wrapper.

#include <memory>
#include <variant>

#include "Metadata/AttributeCryptoManager.h"
#include "Metadata/DataStreamReader.h"
#include "Metadata/KvHelpers/AttributeKvHelperBase.h"

class FileAttributeKvHelperWrapperBase
{
public:
    virtual ~FileAttributeKvHelperWrapperBase() = default;
    virtual Tuple MakeAttributeKey(const FsEntryAttribute& attribute) const = 0;
    virtual Tuple MakeAttributeValue(const LinkId& link, const MemRange& plain) const = 0;
    virtual Tuple MakeAttributeValue(const FileId& dataStream) const = 0;
    virtual void ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value, const LinkId& link,
                                        FsEntryAttribute* attribute, BasicMutableBuffer* buffer) const = 0;
    virtual void ParseAttributeKeyValueSize(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                            unsigned long long* size) const = 0;
    virtual void ParseAttributeKey(const ConstTuple& key, FsEntryAttribute* attribute) const = 0;
    virtual void ParseAttributeValue(const ConstTuple& value, const LinkId& link, BasicMutableBuffer* buffer) const = 0;
    virtual void ParseAttributeLocalValue(const ConstTuple& value, const LinkId& link,
                                          std::variant<MutableBuffer, FileId>* out) const = 0;
    // What a stored value is without decrypting it: the length of an embedded value, or a data stream's id.
    virtual void ParseAttributeLocalValueShape(const ConstTuple& value, std::variant<uint64_t, FileId>* out) const = 0;
    virtual TupleRange GetAttributeKeyRange(const FileId& file) const = 0;
    virtual TupleRange GetAttributeKeyRange(const FileId& file, const std::string& name) const = 0;
    virtual bool IsAttributeKey(const ConstTuple& key) const = 0;
};

class FileAttributeKvHelperWrapper : public FileAttributeKvHelperWrapperBase
{
public:
    FileAttributeKvHelperWrapper(VolmarkVersion version, const FsCryptoContextBase* context,
                                 std::unique_ptr<DataStreamReaderBase> reader);
    ~FileAttributeKvHelperWrapper() override;

    Tuple MakeAttributeKey(const FsEntryAttribute& attribute) const override;
    Tuple MakeAttributeValue(const LinkId& link, const MemRange& plain) const override;
    Tuple MakeAttributeValue(const FileId& dataStream) const override;
    void ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value, const LinkId& link,
                                FsEntryAttribute* attribute, BasicMutableBuffer* buffer) const override;
    void ParseAttributeKeyValueSize(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                    unsigned long long* size) const override;
    void ParseAttributeKey(const ConstTuple& key, FsEntryAttribute* attribute) const override;
    void ParseAttributeValue(const ConstTuple& value, const LinkId& link, BasicMutableBuffer* buffer) const override;
    void ParseAttributeLocalValue(const ConstTuple& value, const LinkId& link,
                                  std::variant<MutableBuffer, FileId>* out) const override;
    void ParseAttributeLocalValueShape(const ConstTuple& value, std::variant<uint64_t, FileId>* out) const override;
    TupleRange GetAttributeKeyRange(const FileId& file) const override;
    TupleRange GetAttributeKeyRange(const FileId& file, const std::string& name) const override;
    bool IsAttributeKey(const ConstTuple& key) const override;

private:
    AESValue Encrypt(const LinkId& link, const MemRange& plain) const;
    std::string Decrypt(const LinkId& link, const std::string& iv, const MemRange& cipher) const;
    void ResolveValue(const FsEntryAttributeValue& value, const LinkId& link, BasicMutableBuffer* buffer) const;

    const FsCryptoContextBase* m_context;
    std::unique_ptr<AttributeKvHelperBase> m_codec;
    std::unique_ptr<AttributeCryptoManagerBase> m_keys;
    std::unique_ptr<DataStreamReaderBase> m_reader;
};
