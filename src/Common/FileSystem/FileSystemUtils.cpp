#include "Common/FileSystem/FileSystemUtils.h"

#include <chrono>
#include <thread>

#include <dlfcn.h>

#include <boost/dll/runtime_symbol_info.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "Common/Logger/Logger.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace
{

constexpr const char* kProbeName = "___velor_writable_dir_test_";
// The usual limit of the platform's own path resolution.
constexpr int kMaxLinkDepth = 40;

const Logger& DefaultLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

} // namespace

bool IsWritableDirectory(const boost::filesystem::path& p)
{
    boost::system::error_code ec;
    if (!boost::filesystem::is_directory(boost::filesystem::status(p, ec)))
        return false;
    const boost::filesystem::path probe = p / kProbeName;
    boost::system::error_code createError;
    boost::filesystem::create_directory(probe, createError);
    boost::system::error_code removeError;
    boost::filesystem::remove_all(probe, removeError);
    return !createError && !removeError;
}

bool DeleteDirSafe(const boost::filesystem::path& p, uint32_t retries, uint64_t delayMs)
{
    for (uint64_t attempt = 0; attempt <= retries; ++attempt)
    {
        try
        {
            boost::filesystem::remove_all(p);
            return true;
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(DefaultLogger(), "Cannot delete path: ", p, ", reason: '", e.what(),
                        "'. Current attempt: ", attempt, ", max attempts: ", retries,
                        ", timeout between retries: ", delayMs, "ms.");
        }
        if (attempt < retries)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    return false;
}

boost::filesystem::path GetApplicationResolvedPath()
{
    boost::system::error_code ec;
    boost::filesystem::path path = boost::dll::program_location(ec);
    if (ec)
    {
        std::string message = "boost::dll::program_location() failed";
        if (const char* loaderError = ::dlerror())
            message += std::string(" (dlerror system message: ") + loaderError + ")";
        throw boost::system::system_error(ec, message);
    }
    for (int depth = 0; boost::filesystem::is_symlink(path); ++depth)
    {
        if (depth == kMaxLinkDepth)
            throw boost::filesystem::filesystem_error(
                "Too many levels of symbolic links", path,
                boost::system::errc::make_error_code(boost::system::errc::too_many_symbolic_link_levels));
        boost::filesystem::path target = boost::filesystem::read_symlink(path);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}
