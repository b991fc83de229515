#include "FileSystem/Client/LockingExtensionsManager.h"

#include <algorithm>

#include "Common/Encoding/Utf8.h"
#include "Platform/Platform.h"

namespace
{
bool IsClassicSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

void LockingExtensionsManager::SetLockingExtensions(const std::string& text, FileLocking::Hint hint)
{
    Extensions& list = hint == FileLocking::Hint::HighContention ? m_highContention : m_lockable;
    list = ParseExtensions(text);
    Platform::FilterLockingExtensions(list);
}

bool LockingExtensionsManager::IsLockable(const boost::filesystem::path& file,
                                          const boost::filesystem::path& process) const
{
    return IsLockableImpl(file, process, m_lockable);
}

bool LockingExtensionsManager::GetContentionHint(const boost::filesystem::path& file,
                                                 const boost::filesystem::path& process) const
{
    return IsLockableImpl(file, process, m_highContention);
}

LockingExtensionsManager::Extensions LockingExtensionsManager::ParseExtensions(const std::string& text)
{
    const std::string lower = ToLower(text);
    size_t begin = 0;
    size_t end = lower.size();
    while (begin < end && IsClassicSpace(lower[begin]))
        ++begin;
    while (end > begin && IsClassicSpace(lower[end - 1]))
        --end;
    Extensions tokens;
    size_t start = begin;
    for (;;)
    {
        const size_t comma = lower.find(',', start);
        if (comma == std::string::npos || comma >= end)
        {
            tokens.push_back(lower.substr(start, end - start));
            return tokens;
        }
        tokens.push_back(lower.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string LockingExtensionsManager::GetExtensionFromPath(const boost::filesystem::path& path)
{
    std::string extension = path.extension().string();
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    return ToLower(extension);
}

std::string LockingExtensionsManager::MakeProcessExtension(const std::string& process, const std::string& extension)
{
    return process + ":" + extension;
}

bool LockingExtensionsManager::IsLockableImpl(const boost::filesystem::path& file,
                                              const boost::filesystem::path& process, const Extensions& extensions)
{
    const std::string extension = GetExtensionFromPath(file);
    if (extension.empty())
        return false;
    if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
        return true;
    const std::string qualified = MakeProcessExtension(ToLower(process.stem().string()), extension);
    return std::find(extensions.begin(), extensions.end(), qualified) != extensions.end();
}
