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
        // DataStoresException for a value of an unknown kind or shape.
        static DataStoreInfo Parse(const ConstTuple& key, const ConstTuple& value);
        static Tuple MakeTelemetryValue(const std::string& name);
        static Tuple MakeCreationTelemetryValue(const std::string& name, uint32_t urlExpirationMinutes);
    };

    class DataStoreRekeys
    {
    public:
        static constexpr uint8_t SubSpace = 2;
        static Tuple MakeKey(const std::string& name, const DataStoreKeyId& keyId);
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
