#pragma once
// The errors of files whose data is behind an http(s) URL (HTTP link files).

#include <stdexcept>

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(HttpLinkFileException, std::runtime_error);
// The new URL's content has another size than the file.
VELOR_DECLARE_EXCEPTION(HttpLinkFileSizeMismatchException, HttpLinkFileException);
// The URL answered that its content is not available.
VELOR_DECLARE_EXCEPTION(HttpLinkFileUnavailableException, HttpLinkFileException);
// The URL could not be reached.
VELOR_DECLARE_EXCEPTION(HttpLinkFileTransportErrorException, HttpLinkFileException);
