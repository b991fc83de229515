#pragma once
// FileStore::FileTooBigException: a file size whose block count does not fit the 32-bit block index
// ("File size limit exceeded."). It belongs to the file store's vocabulary but is declared here, below the
// file store, because the block arithmetic that every stage shares raises it; the file store includes it
// from here.

#include "Common/Exception/CommonExceptions.h"

namespace FileStore
{
VELOR_DECLARE_EXCEPTION(FileTooBigException, std::runtime_error);
} // namespace FileStore
