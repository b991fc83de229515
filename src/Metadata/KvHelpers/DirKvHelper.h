#pragma once
// DirKvHelper: directory listing records (key space 64). One record describes one entry of one directory,
// so that one range read delivers a whole page of a directory listing. The read-directory procedure of the
// metadata store builds them from the directory's forward path records and its children's metadata and
// attribute records; the directory readers decode them with the getters below.
//
//   key    (u8 64, LinkId directory, bytes name HMAC)          fixed encoding, every format
//   value  (sub path value, sub metadata value, sub Unix attributes, sub extended attributes)
//          fixed encoding below V4, adaptive from V4
//
//   Unix attributes      (sub value of "$vq.g", sub value of "$vq.c"): a missing attribute is an Empty
//                        element when the later one is set; zero bytes when neither exists
//   extended attributes  one sub-tuple (string name, sub value) per other attribute the caller may see,
//                        in the encoding of the value
//
// The keys of one directory sort by the name HMAC (not by name) and never interleave with another
// directory's. Every getter checks the record's shape first and throws KeyValueParseException ("Error
// parsing expected key or value structure.", with the getter and the failed check) for another one. Views
// that the getters return point into the tuple given, which must outlive them.

#include <cstdint>
#include <optional>
#include <string>

#include "Common/FileId/LinkId.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/TupleRange.h"

class DirKvHelper
{
public:
    static constexpr uint8_t KeySpace = 64;
    // The two attributes that the Unix attributes tuple carries, in its order: the mode, then the owner.
    static constexpr const char* ModeAttribName = "$vq.g";
    static constexpr const char* OwnerAttribName = "$vq.c";

    static TupleRange MakeDirRange(const LinkId& dir);
    static Tuple MakeDirKey(const LinkId& dir, const MemRange& nameHmac);
    static Tuple MakeDirValue(VolmarkVersion version, const ConstTuple& pathValue, const ConstTuple& metadataValue,
                              Tuple&& osAttribs, Tuple&& xAttribs);
    // The Unix attributes tuple from the attribute record values of "$vq.g" and "$vq.c", where present.
    static Tuple MakeOsAttribValue(VolmarkVersion version, const std::optional<ConstTuple>& mode,
                                   const std::optional<ConstTuple>& owner);
    // Appends the entry (name, value) to an extended attributes tuple.
    static void AddXAttrib(VolmarkVersion version, Tuple* xAttribs, const std::string& name, const ConstTuple& value);

    static MemRange GetHmac(const ConstTuple& key);
    static ConstTuple GetPathValue(const ConstTuple& value);
    static ConstTuple GetMetadataValue(const ConstTuple& value);
    static ConstTuple GetOsAttribValue(const ConstTuple& value);
    static ConstTuple GetXAttribs(const ConstTuple& value);
    static std::string GetXAttribName(const ConstTuple& entry);
    static ConstTuple GetXAttribValue(const ConstTuple& entry);
};
