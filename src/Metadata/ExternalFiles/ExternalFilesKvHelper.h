#pragma once
// ExternalFilesKvHelper: records of key space 18 of the metadata key store (external files), in the
// adaptive tuple encoding.
//
//   sub-space | key                               | value
//   ----------+-----------------------------------+------------------------------------------------------
//   1         | u8 18, u8 1, string name          | u8 kind, (bucket, region, endpoint, u8 https,
//             |                                   |  u8 virtual, u32 url minutes), (uuid key id, access
//             |                                   |  key, (hub secret), (admin secret))
//   2         | u8 18, u8 2, string name, uuid id | u64 gc time (0: pending), string old access key
//   10        | u8 18, u8 10, uuid key id         | string name
//   11        | u8 18, u8 11, uuid key id, FileId | empty (a file linked from the data store)
//   20        | u8 18, u8 20, u64 expiry, FileId  | empty (a file's presigned URL expiry)

#include <cstdint>
#include <string>

#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleRange.h"
#include "Metadata/DataStores/DataStoreTypes.h"

class ExternalFilesKvHelper
{
public:
    static constexpr uint8_t KeySpace = 18;

    class DataStores
    {
    public:
        static constexpr uint8_t SubSpace = 1;
        static Tuple MakeKey(const std::string& name);
        static Tuple MakePrefix();
        static TupleRange MakeKeyRange();
        static Tuple MakeValue(const DataStoreKeyId& keyId, const DataStore& store);
        // (bucket, region, endpoint, u8 https, u8 virtual addressing, u32 URL minutes).
        static Tuple MakeS3BucketTuple(const S3DataStore& store);
        // (UUID key id, access key, (hub secret), (admin secret)).
        static Tuple MakeS3KeyTuple(const DataStoreKeyId& keyId, const S3DataStore& store);
        static std::string ParseKey(const ConstTuple& key);
        // NotImplementedException "Unsupported data store type: " and the kind for a kind other than 0;
        // KeyValueParseException for a value of another shape.
        static DataStore ParseValue(const ConstTuple& value);
        static void ParseS3BucketTuple(const ConstTuple& tuple, S3DataStore* store);
        static void ParseS3KeyTuple(const ConstTuple& tuple, S3DataStore* store);
        static DataStoreKeyId ParseKeyIdValue(const ConstTuple& value);
        // The key's name and the value's kind, key id and store together.
        static DataStoreInfo Parse(const ConstTuple& key, const ConstTuple& value);
        static Tuple MakeTelemetryValue(const std::string& name);
        static Tuple MakeCreationTelemetryValue(const std::string& name, uint32_t urlExpirationMinutes);
    };

    class DataStoreRekeys
    {
    public:
        static constexpr uint8_t SubSpace = 2;
        static Tuple MakeKey(const std::string& name, const DataStoreKeyId& keyId);
        static Tuple MakeKey(const DataStoreRekey& rekey) { return MakeKey(rekey.dataStoreName, rekey.keyId); }
        // (u64 0, previous access key): a rekey not yet marked for garbage collection.
        static Tuple MakeValue(const std::string& previousAccessKey) { return MakeValue(0, previousAccessKey); }
        // The partial value (time, any-suffix) that marks a rekey for garbage collection.
        static Tuple MakeGcTimestampValue(uint64_t millis);
        static DataStoreRekey ParseKey(const ConstTuple& key);
        static uint64_t ParseGcTimestampValue(const ConstTuple& value);
        static TupleRange MakeKeyRange();
        static TupleRange MakeKeyRange(const std::string& name);
        static Tuple MakeValue(uint64_t gcTimestamp, const std::string& accessKey);
        static DataStoreRekeyEntry Parse(const ConstTuple& key, const ConstTuple& value);
    };

    class DataStoreNameIndex
    {
    public:
        static constexpr uint8_t SubSpace = 10;
        static Tuple MakeKey(const DataStoreKeyId& keyId);
        static Tuple MakeValue(const std::string& name);
        static std::string ParseValue(const ConstTuple& value);
    };

    class DataStoreToINodeIdIndex
    {
    public:
        static constexpr uint8_t SubSpace = 11;
        static Tuple MakeKey(const DataStoreKeyId& keyId, const FileId& file);
        static Tuple MakeValue() { return Tuple(); }
    };

    class PresignedUrlExpiration
    {
    public:
        static constexpr uint8_t SubSpace = 20;
        static Tuple MakeKey(uint64_t expiry, const FileId& file);
        static Tuple MakeValue() { return Tuple(); }
        static TupleRange MakeKeyRange();
        static TupleRange MakeKeyRange(uint64_t expiry, const FileId& file);
    };
};
