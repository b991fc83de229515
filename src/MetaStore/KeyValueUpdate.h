#pragma once
// One update of a key of the metadata store: the operation, the key and the value, and the version at
// which it was made. Its text form (key stack 2):
//   KeyValueUpdate2(PUT, (1) -> (2), 3:7)      any operation other than Put prints DELETE

#include <string>

#include "Common/BasicTypes/Version.h"
#include "KeyStore/Common/KeyStoreOperation.h"
#include "KeyStore/Common/KeyValue.h"

struct KeyValueUpdate
{
    KeyStoreOperation operation = KeyStoreOperation::Put;
    KeyValue keyValue;
    Version version;

    std::string ToPrettyString() const
    {
        return std::string("KeyValueUpdate2(") + (operation == KeyStoreOperation::Put ? "PUT" : "DELETE") + ", " +
               keyValue.key.ToPrettyString() + " -> " + keyValue.value.ToPrettyString() + ", " + version.ToString() +
               ")";
    }
};
