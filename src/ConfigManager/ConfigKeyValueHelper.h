#pragma once
// The layout of stored setting records in the volmark's tuple key store. The only code that knows it.
//
// Key (five elements, fixed encoding):
//
//   pos | element        | contents
//   ----+----------------+----------------------------------------------------------------
//    0  | u8             | 7, the configuration partition
//    1  | u8             | encryption kind of the definition, 1..5
//    2  | u32            | node id; 0 = global scope, else the local scope of that node
//    3  | string / Empty | target; "System" (exact) is stored as the empty marker
//    4  | string         | setting name
//
// Value: a one-element value tuple, transformed by the kind: 2 (Common) and 1 (Client) store two strings
// (cipher text, IV); 5 (ServerEncrypted) stores the encrypted tuple form; 4 (Bootstrap) is plain. Kind 3 is
// a server's and never produced here.
//
// Stateless; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleRange.h"
#include "Settings/Setting.h"
#include "Settings/SettingTemplate.h"

namespace Config
{

class ConfigKeyValueHelper
{
public:
    static constexpr uint8_t CONFIG_PARTITION = 7;
    static constexpr const char* SYSTEM_TARGET = "System";

    // InternalErrorException "Invalid setting encryption <n>" outside 1..5.
    static Tuple MakeKey(SettingTemplate::Encryption encryption, NodeId node, const std::string& target,
                         const std::string& name);
    static SettingTemplate::Encryption GetEncryption(const ConstTuple& key);
    static NodeId GetNodeId(const ConstTuple& key);
    static std::string GetActorName(const ConstTuple& key);
    static std::string GetSettingName(const ConstTuple& key);
    static uint8_t SerializeEncryption(SettingTemplate::Encryption encryption);
    // InternalErrorException "Invalid config scope <n>" outside 1..5.
    static SettingTemplate::Encryption DeserializeEncryption(uint8_t value);

    static TupleRange GetEntireRange();
    static TupleRange GetClientRange();
    static TupleRange GetCommonRange();
    static TupleRange GetBootstrapRange();
    static TupleRange GetClientNodeIdRange(NodeId node);
    static TupleRange GetCommonNodeIdRange(NodeId node);
    static TupleRange GetBootstrapNodeIdRange(NodeId node);
    static TupleRange GetServerEncryptedRange(NodeId node);
    static TupleRange GetClientActorRange(NodeId node, const std::string& target);
    static TupleRange GetCommonActorRange(NodeId node, const std::string& target);
    static TupleRange GetBootstrapActorRange(NodeId node, const std::string& target);
    static TupleRange GetServerEncryptedActorRange(NodeId node, const std::string& target);

    // fullName + ": " + ("<encrypted>" or the value text).
    static std::string MakeSetConfigTelemetryValue(const std::string& fullName, bool encrypted, const Setting& setting);
    static Tuple MakeSetConfigTelemetryValue(const std::vector<std::string>& entries);
    static Tuple MakeDeleteConfigTelemetryValue(const std::vector<std::string>& fullNames);
};

} // namespace Config
