#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/KvHelpers/KvReader.h"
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

[[noreturn]] void Malformed(const char* what, const ConstTuple&)
{
    KvReader::Fail("ExternalFilesKvHelper", std::string("malformed ") + what);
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

Tuple ExternalFilesKvHelper::DataStores::MakeS3BucketTuple(const S3DataStore& s3)
{
    return Tuple::Make<A>(s3.bucket, s3.region, s3.endpoint, uint8_t(s3.useHttps ? 1 : 0),
                          uint8_t(s3.useVirtualAddressing ? 1 : 0), s3.urlExpirationMinutes);
}

Tuple ExternalFilesKvHelper::DataStores::MakeS3KeyTuple(const DataStoreKeyId& keyId, const S3DataStore& s3)
{
    return Tuple::Make<A>(keyId, s3.accessKey, TupleElement(ConstTuple(s3.hubSecretKey)),
                          TupleElement(ConstTuple(s3.adminSecretKey)));
}

Tuple ExternalFilesKvHelper::DataStores::MakeValue(const DataStoreKeyId& keyId, const DataStore& store)
{
    const S3DataStore& s3 = std::get<S3DataStore>(store);
    return Tuple::Make<A>(uint8_t(store.index()), MakeS3BucketTuple(s3), MakeS3KeyTuple(keyId, s3));
}

std::string ExternalFilesKvHelper::DataStores::ParseKey(const ConstTuple& key)
{
    return StringAt(key, 2, "name");
}

void ExternalFilesKvHelper::DataStores::ParseS3BucketTuple(const ConstTuple& bucket, S3DataStore* s3)
{
    s3->bucket = StringAt(bucket, 0, "bucket");
    s3->region = StringAt(bucket, 1, "region");
    s3->endpoint = StringAt(bucket, 2, "endpoint");
    s3->useHttps = ScalarAt(bucket, 3, TupleElementType::UInt8, "https") != 0;
    s3->useVirtualAddressing = ScalarAt(bucket, 4, TupleElementType::UInt8, "virtual addressing") != 0;
    s3->urlExpirationMinutes = static_cast<uint32_t>(ScalarAt(bucket, 5, TupleElementType::UInt32, "URL expiration"));
}

void ExternalFilesKvHelper::DataStores::ParseS3KeyTuple(const ConstTuple& credentials, S3DataStore* s3)
{
    UuidAt(credentials, 0, "key id");
    s3->accessKey = StringAt(credentials, 1, "access key");
    s3->hubSecretKey = Tuple(TupleAt(credentials, 2, "hub secret"));
    s3->adminSecretKey = Tuple(TupleAt(credentials, 3, "admin secret"));
}

DataStore ExternalFilesKvHelper::DataStores::ParseValue(const ConstTuple& value)
{
    const uint64_t kind = ScalarAt(value, 0, TupleElementType::UInt8, "kind");
    const ConstTuple bucket = TupleAt(value, 1, "location");
    const ConstTuple credentials = TupleAt(value, 2, "credentials");
    if (kind != 0)
        VELOR_THROW(NotImplementedException("Unsupported data store type: " + std::to_string(kind)));
    S3DataStore s3;
    ParseS3BucketTuple(bucket, &s3);
    ParseS3KeyTuple(credentials, &s3);
    return s3;
}

DataStoreKeyId ExternalFilesKvHelper::DataStores::ParseKeyIdValue(const ConstTuple& value)
{
    return UuidAt(TupleAt(value, 2, "credentials"), 0, "key id");
}

DataStoreInfo ExternalFilesKvHelper::DataStores::Parse(const ConstTuple& key, const ConstTuple& value)
{
    DataStoreInfo info;
    info.name = ParseKey(key);
    info.store = ParseValue(value);
    info.keyId = ParseKeyIdValue(value);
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

Tuple ExternalFilesKvHelper::DataStoreRekeys::MakeGcTimestampValue(uint64_t millis)
{
    return Tuple::Make<A>(millis, TupleElementAnySuffix);
}

DataStoreRekey ExternalFilesKvHelper::DataStoreRekeys::ParseKey(const ConstTuple& key)
{
    DataStoreRekey rekey;
    rekey.dataStoreName = StringAt(key, 2, "rekey name");
    rekey.keyId = UuidAt(key, 3, "rekey key id");
    return rekey;
}

uint64_t ExternalFilesKvHelper::DataStoreRekeys::ParseGcTimestampValue(const ConstTuple& value)
{
    return ScalarAt(value, 0, TupleElementType::UInt64, "rekey time");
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

std::string ExternalFilesKvHelper::DataStoreNameIndex::ParseValue(const ConstTuple& value)
{
    return StringAt(value, 0, "name index");
}
