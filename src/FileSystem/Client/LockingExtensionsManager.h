#pragma once
// LockingExtensionsManager: which files are locked whole when opened, and which of those belong to the
// high-contention class whose locks are released quickly. Two lists of lower-case patterns, each either a
// bare extension ("docx") or a process name and an extension joined by a colon ("revit:dat").
//
//   ParseExtensions(text)   lower-cased; classic white space trimmed from both ends of the whole text
//                           (trimming stops at a byte >= 128); split at every "," keeping empty tokens
//   IsLockableImpl          the file's extension must be non-empty and either be in the list, or the
//                           process stem (lower-cased) ":" extension must be
//
// Both lists start empty: nothing is lockable until the settings set them. A plain value owned by the file
// system actor; no locking.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "FileSystem/Locking/FileLockingHint.h"

class LockingExtensionsManager
{
public:
    using Extensions = std::vector<std::string>;

    // Replaces the list the hint selects (HighContention: the high-contention list; any other value the
    // lockable list), then lets the platform filter it.
    void SetLockingExtensions(const std::string& text, FileLocking::Hint hint);

    bool IsLockable(const boost::filesystem::path& file, const boost::filesystem::path& process) const;
    bool GetContentionHint(const boost::filesystem::path& file, const boost::filesystem::path& process) const;

    static Extensions ParseExtensions(const std::string& text);
    // The extension after the last dot, lower-cased ("" for none).
    static std::string GetExtensionFromPath(const boost::filesystem::path& path);
    static std::string MakeProcessExtension(const std::string& process, const std::string& extension);
    static bool IsLockableImpl(const boost::filesystem::path& file, const boost::filesystem::path& process,
                               const Extensions& extensions);

private:
    Extensions m_lockable;
    Extensions m_highContention;
};
