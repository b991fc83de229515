#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/MetadataExceptions.h"

namespace
{
constexpr auto A = Tuple::Adaptive;

bool IsString(const TupleElement& e)
{
    const auto t = e.GetType();
    return t == TupleElementType::String || t == TupleElementType::String8 || t == TupleElementType::String32;
}
bool IsTuple(const TupleElement& e)
{
    const auto t = e.GetType();
    return t == TupleElementType::Tuple || t == TupleElementType::Tuple8 || t == TupleElementType::Tuple32;
}

[[noreturn]] void Malformed(const char* what, const ConstTuple& value)
{
    VELOR_THROW(DataStoresException(std::string("Malformed data store record: ") + what), value.ToPrettyString());
}

std::string StringAt(const ConstTuple& t, size_t i, const char* what)
{
    if (t.ElementCount() <= i || !IsString(t.Get(i)))
        Malformed(what, t);
    return t.Get(i).TextAsString();
}

ConstTuple TupleAt(const ConstTuple& t, size_t i, const char* what)
{
    if (t.ElementCount() <= i || !IsTuple(t.Get(i)))
        Malformed(what, t);
    return t.Get(i).AsTuple();
}

uint64_t ScalarAt(const ConstTuple& t, size_t i, TupleElementType type, const char* what)
{
    if (t.ElementCount() <= i || t.Get(i).GetType() != type)
        Malformed(what, t);
    return t.Get(i).GetScalar();
}

Uuid UuidAt(const ConstTuple& t, size_t i, const char* what)
{
    if (t.ElementCount() <= i || t.Get(i).GetType() != TupleElementType::Uuid)
        Malformed(what, t);
    return t.Get(i).AsUuid();
}
} // namespace

Tuple ExternalFilesKvHelper::DataStores::MakePrefix()
{
    return Tuple::Make<A>(KeySpace, SubSpace);
}

Tuple ExternalFilesKvHelper::DataStores::MakeKey(const std::string& name)
{
    return Tuple::Make<A>(KeySpace, SubSpace, name);
}

TupleRange ExternalFilesKvHelper::DataStores::MakeKeyRange()
{
    return TupleRange::MakeEntireRange(MakePrefix());
}

Tuple ExternalFilesKvHelper::DataStores::MakeValue(const DataStoreKeyId& keyId, const DataStore& store)
{
    const S3DataStore& s3 = std::get<S3DataStore>(store);
    const Tuple bucket = Tuple::Make<A>(s3.bucket, s3.region, s3.endpoint, uint8_t(s3.useHttps ? 1 : 0),
                                        uint8_t(s3.useVirtualAddressing ? 1 : 0), s3.urlExpirationMinutes);
    const Tuple key = Tuple::Make<A>(keyId, s3.accessKey, TupleElement(ConstTuple(s3.hubSecretKey)),
                                     TupleElement(ConstTuple(s3.adminSecretKey)));
    return Tuple::Make<A>(uint8_t(store.index()), TupleElement(ConstTuple(bucket)), TupleElement(ConstTuple(key)));
}

DataStoreInfo ExternalFilesKvHelper::DataStores::Parse(const ConstTuple& key, const ConstTuple& value)
{
    DataStoreInfo info;
    info.name = StringAt(key, 2, "name");
    if (ScalarAt(value, 0, TupleElementType::UInt8, "kind") != 0)
        Malformed("unknown kind", value);
    const ConstTuple bucket = TupleAt(value, 1, "location");
    const ConstTuple credentials = TupleAt(value, 2, "credentials");
    S3DataStore s3;
    s3.bucket = StringAt(bucket, 0, "bucket");
    s3.region = StringAt(bucket, 1, "region");
    s3.endpoint = StringAt(bucket, 2, "endpoint");
    s3.useHttps = ScalarAt(bucket, 3, TupleElementType::UInt8, "https") != 0;
    s3.useVirtualAddressing = ScalarAt(bucket, 4, TupleElementType::UInt8, "virtual addressing") != 0;
    s3.urlExpirationMinutes = static_cast<uint32_t>(ScalarAt(bucket, 5, TupleElementType::UInt32, "URL expiration"));
    info.keyId = UuidAt(credentials, 0, "key id");
    s3.accessKey = StringAt(credentials, 1, "access key");
    s3.hubSecretKey = Tuple(TupleAt(credentials, 2, "hub secret"));
    s3.adminSecretKey = Tuple(TupleAt(credentials, 3, "admin secret"));
    info.store = std::move(s3);
    return info;
}

Tuple ExternalFilesKvHelper::DataStores::MakeTelemetryValue(const std::string& name)
{
    return Tuple::Make<A>(name);
}

Tuple ExternalFilesKvHelper::DataStores::MakeCreationTelemetryValue(const std::string& name,
                                                                    uint32_t urlExpirationMinutes)
{
    return Tuple::Make<A>(name, urlExpirationMinutes);
}

Tuple ExternalFilesKvHelper::DataStoreRekeys::MakeKey(const std::string& name, const DataStoreKeyId& keyId)
{
    return Tuple::Make<A>(KeySpace, SubSpace, name, keyId);
}

TupleRange ExternalFilesKvHelper::DataStoreRekeys::MakeKeyRange()
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(KeySpace, SubSpace));
}

TupleRange ExternalFilesKvHelper::DataStoreRekeys::MakeKeyRange(const std::string& name)
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(KeySpace, SubSpace, name));
}

Tuple ExternalFilesKvHelper::DataStoreRekeys::MakeValue(uint64_t gcTimestamp, const std::string& accessKey)
{
    return Tuple::Make<A>(gcTimestamp, accessKey);
}

DataStoreRekeyEntry ExternalFilesKvHelper::DataStoreRekeys::Parse(const ConstTuple& key, const ConstTuple& value)
{
    DataStoreRekeyEntry entry;
    entry.rekey.dataStoreName = StringAt(key, 2, "rekey name");
    entry.rekey.keyId = UuidAt(key, 3, "rekey key id");
    entry.gcTimestamp = ScalarAt(value, 0, TupleElementType::UInt64, "rekey time");
    return entry;
}

Tuple ExternalFilesKvHelper::DataStoreNameIndex::MakeKey(const DataStoreKeyId& keyId)
{
    return Tuple::Make<A>(KeySpace, SubSpace, keyId);
}

Tuple ExternalFilesKvHelper::DataStoreNameIndex::MakeValue(const std::string& name)
{
    return Tuple::Make<A>(name);
}

Tuple ExternalFilesKvHelper::DataStoreToINodeIdIndex::MakeKey(const DataStoreKeyId& keyId, const FileId& file)
{
    return Tuple::Make<A>(KeySpace, SubSpace, keyId, file);
}

Tuple ExternalFilesKvHelper::PresignedUrlExpiration::MakeKey(uint64_t expiry, const FileId& file)
{
    return Tuple::Make<A>(KeySpace, SubSpace, expiry, file);
}

TupleRange ExternalFilesKvHelper::PresignedUrlExpiration::MakeKeyRange()
{
    return TupleRange::MakeEntireRange(Tuple::Make<A>(KeySpace, SubSpace));
}

TupleRange ExternalFilesKvHelper::PresignedUrlExpiration::MakeKeyRange(uint64_t expiry, const FileId& file)
{
    return TupleRange::MakeSingleton(MakeKey(expiry, file));
}
