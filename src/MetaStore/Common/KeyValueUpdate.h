#pragma once
// One update of one application key as conflict resolution sees it: the operation, the application key
// and value, and the modification time of the entry. Text form:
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
