#pragma once
// ObjectLayout::ObjectSerializerParseException: a malformed cloud object header or block aux header. It
// has no text of its own (what() is the standard exception's); it is always thrown wrapped
// (VELOR_THROW) with the detail that names the field, such as "HeaderLen".
//
// Declared here, below the object layout, because the block aux-data reader of this area raises it; the
// object layout includes it from here.

#include <exception>

#include "Common/Exception/Exception.h"

namespace ObjectLayout
{
class ObjectSerializerParseException : public std::exception
{
};
} // namespace ObjectLayout
