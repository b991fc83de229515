// Portability checks of file names: a name is portable when Windows could store it too.
#pragma once

#include <string>

class FileNameValidator
{
public:
    // IsWindowsCompatibleFilename of the last component of `path`.
    static bool IsCompatibleFilename(const std::string& path);
    // "" is compatible; a trailing blank or dot, a special character or a
    // reserved name is not.
    static bool IsWindowsCompatibleFilename(const std::string& name);
    // con, prn, aux, nul; com0-9, lpt0-9; com and lpt with superscript 1-3;
    // compared on the lower-cased stem (the name without its last extension).
    static bool IsWindowsReservedFilename(const std::string& name);
};
