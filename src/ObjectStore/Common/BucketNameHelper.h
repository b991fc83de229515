#pragma once
// BucketNameHelper: the rule that turns a prefix and a volmark id into a bucket name. Existing volmarks
// find their buckets by it, so it is kept exactly, a doubled "-" included (a prefix cut to make room may
// end with "-" and then receive the joining "-").
//
//   FormatStringAsBucketName(s)   lower-cased; ASCII letters and digits kept, every run of other bytes
//                                 one "-" (never leading), one trailing "-" removed:
//                                 "My_Volmark 01!" -> "my-volmark-01"
//   ConstructBucketName(p, id)    id and prefix formatted; an id of 62 or 63 characters alone; an empty
//                                 prefix gives the id (at least 3 characters); otherwise the prefix, cut
//                                 so that prefix + "-" + id fits 63 characters (the joiner replaces the
//                                 prefix's last character when there is no room), then "-", then the id
//
//   failure                                               text
//   formatted id of 64 characters or more                 "Volmark id is too long to for a bucket name"
//   empty prefix and an id of fewer than 3 characters,    "Not enough information to create bucket name"
//   or a name of 2 characters or fewer
//   a name of 64 characters or more (cannot happen)       "Constructed invalid bucket name" (assertion)
//
// Pure functions; thread-safe.

#include <string>

class BucketNameHelper
{
public:
    static std::string ConstructBucketName(std::string prefix, std::string volmarkId);
    static std::string FormatStringAsBucketName(std::string text);
};
