#pragma once
// MetaRefKvHelper: link reference records (formats V11 and later), one per link that points to a file:
//
//   key (2, FileId of the file, 25, LinkId of the link) -> empty value
//
// They lie with the file's records (element 1 is the file), after its metadata records.

#include <vector>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleRange.h"

class MetaRefKvHelper
{
public:
    // Note the argument order: link first, while the key holds the file first.
    static Tuple MakeKey(const LinkId& link, const FileId& file);
    static Tuple MakeValue() { return Tuple(); }
    static TupleRange MakeKeyRange(const FileId& file);
    // Element 3 of every key the iterator yields, from its position on; leaves it exhausted.
    static std::vector<LinkId> ParseLinkIds(IteratorBase<ConstTuple, ConstTuple>* iterator);
};
