#include "Metadata/FileAttributeKvHelperWrapper.h"

#include "Common/Exception/CommonExceptions.h"

std::unique_ptr<DataStreamReaderBase> NullDataStreamReader::Create(VolmarkVersion version)
{
    if (version == VolmarkVersionUnknown)
        VELOR_THROW(InvalidConfigException("Invalid configuration."));
    return std::make_unique<NullDataStreamReader>();
}

FileAttributeKvHelperWrapper::FileAttributeKvHelperWrapper(VolmarkVersion version, const FsCryptoContextBase* context,
                                                           std::unique_ptr<DataStreamReaderBase> reader)
    : m_context(context), m_codec(AttributeKvHelperFactory::CreateHelper(version)),
      m_keys(AttributeCryptoManagerFactory::CreateHelper(context, version)), m_reader(std::move(reader))
{
}

// The reader goes first, then the key choice, then the codec.
FileAttributeKvHelperWrapper::~FileAttributeKvHelperWrapper()
{
    m_reader.reset();
    m_keys.reset();
    m_codec.reset();
}

AESValue FileAttributeKvHelperWrapper::Encrypt(const LinkId& link, const MemRange& plain) const
{
    if (plain.Size() == 0)
        return AESValue();
    const SecureString key = m_keys->GetAttrCryptoKey(link);
    return m_context->Encrypt(std::string(plain.Data(), plain.Size()),
                              AESCryptoKey(key, AESCryptoKey::IV_AUTO_GENERATE));
}

std::string FileAttributeKvHelperWrapper::Decrypt(const LinkId& link, const std::string& iv,
                                                  const MemRange& cipher) const
{
    if (cipher.Size() == 0)
        return std::string();
    return m_context->Decrypt(cipher, AESCryptoKey(m_keys->GetAttrCryptoKey(link), iv));
}

void FileAttributeKvHelperWrapper::ResolveValue(const FsEntryAttributeValue& value, const LinkId& link,
                                                BasicMutableBuffer* buffer) const
{
    if (const auto* embedded = std::get_if<EmbeddedAttributeValue>(&value))
    {
        const std::string iv = embedded->iv.Size() ? std::string(embedded->iv.Data(), embedded->iv.Size()) : "";
        const std::string plain = Decrypt(link, iv, embedded->cipher);
        if (!plain.empty())
            buffer->Copy(MemRange(plain.data(), plain.size()), 0, plain.size());
        return;
    }
    m_reader->Get(DataStreamReaderBase::GetParams{std::get<FileId>(value), 0, false}, buffer);
}

Tuple FileAttributeKvHelperWrapper::MakeAttributeKey(const FsEntryAttribute& attribute) const
{
    return m_codec->MakeAttributeKey(attribute);
}

Tuple FileAttributeKvHelperWrapper::MakeAttributeValue(const LinkId& link, const MemRange& plain) const
{
    const AESValue cipher = Encrypt(link, plain);
    return m_codec->MakeAttributeValue(cipher.iv, cipher.ToMemRange());
}

Tuple FileAttributeKvHelperWrapper::MakeAttributeValue(const FileId& dataStream) const
{
    return m_codec->MakeAttributeValue(dataStream);
}

void FileAttributeKvHelperWrapper::ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value,
                                                          const LinkId& link, FsEntryAttribute* attribute,
                                                          BasicMutableBuffer* buffer) const
{
    m_codec->ParseAttributeKey(key, attribute);
    if (buffer == nullptr)
        return;
    FsEntryAttributeValue parsed;
    m_codec->ParseAttributeValue(value, &parsed);
    ResolveValue(parsed, link, buffer);
}

void FileAttributeKvHelperWrapper::ParseAttributeKeyValueSize(const ConstTuple& key, const ConstTuple& value,
                                                              FsEntryAttribute* attribute,
                                                              unsigned long long* size) const
{
    FsEntryAttributeValue parsed;
    m_codec->ParseAttributeKeyValue(key, value, attribute, &parsed);
    if (const auto* embedded = std::get_if<EmbeddedAttributeValue>(&parsed))
        *size = embedded->cipher.Size();
    else
        *size = m_reader->GetSize(std::get<FileId>(parsed));
}

void FileAttributeKvHelperWrapper::ParseAttributeKey(const ConstTuple& key, FsEntryAttribute* attribute) const
{
    m_codec->ParseAttributeKey(key, attribute);
}

void FileAttributeKvHelperWrapper::ParseAttributeValue(const ConstTuple& value, const LinkId& link,
                                                       BasicMutableBuffer* buffer) const
{
    FsEntryAttributeValue parsed;
    m_codec->ParseAttributeValue(value, &parsed);
    ResolveValue(parsed, link, buffer);
}

void FileAttributeKvHelperWrapper::ParseAttributeLocalValue(const ConstTuple& value, const LinkId& link,
                                                            std::variant<MutableBuffer, FileId>* out) const
{
    FsEntryAttributeValue parsed;
    m_codec->ParseAttributeValue(value, &parsed);
    if (const auto* embedded = std::get_if<EmbeddedAttributeValue>(&parsed))
    {
        const std::string iv = embedded->iv.Size() ? std::string(embedded->iv.Data(), embedded->iv.Size()) : "";
        const std::string plain = Decrypt(link, iv, embedded->cipher);
        *out = plain.empty() ? MutableBuffer() : MutableBuffer(plain.data(), plain.size());
        return;
    }
    *out = std::get<FileId>(parsed);
}

void FileAttributeKvHelperWrapper::ParseAttributeLocalValueShape(const ConstTuple& value,
                                                                 std::variant<uint64_t, FileId>* out) const
{
    FsEntryAttributeValue parsed;
    m_codec->ParseAttributeValue(value, &parsed);
    if (const auto* embedded = std::get_if<EmbeddedAttributeValue>(&parsed))
        *out = uint64_t(embedded->cipher.Size());
    else
        *out = std::get<FileId>(parsed);
}

TupleRange FileAttributeKvHelperWrapper::GetAttributeKeyRange(const FileId& file) const
{
    return m_codec->GetAttributeKeyRange(file);
}

TupleRange FileAttributeKvHelperWrapper::GetAttributeKeyRange(const FileId& file, const std::string& name) const
{
    return m_codec->GetAttributeKeyRange(file, name);
}

bool FileAttributeKvHelperWrapper::IsAttributeKey(const ConstTuple& key) const
{
    return m_codec->IsAttributeKey(key);
}
