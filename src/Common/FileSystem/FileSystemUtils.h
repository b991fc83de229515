#pragma once
// Local directory helpers for start-up paths: a probe for writable directories, a directory deletion
// that retries, and the location of the running program. They block their calling thread and are not
// meant for actor code.

#include <cstdint>

#include <boost/filesystem/path.hpp>

// True when `p` is an existing directory in which a directory can be created and removed again. Creates
// and removes p/"___velor_writable_dir_test_"; never throws.
bool IsWritableDirectory(const boost::filesystem::path& p);

// Removes `p` with everything under it, trying retries + 1 times with `delayMs` milliseconds between
// tries. Logs every failed try at warning level; returns whether the removal succeeded.
bool DeleteDirSafe(const boost::filesystem::path& p, uint32_t retries, uint64_t delayMs);

// The running program's executable, with symbolic links followed (a relative link target is read against
// the link's directory). boost::system::system_error "boost::dll::program_location() failed" when the
// platform cannot tell; a cycle of links fails with a filesystem error (too many levels of links).
boost::filesystem::path GetApplicationResolvedPath();
