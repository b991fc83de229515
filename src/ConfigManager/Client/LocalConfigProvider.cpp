#include "ConfigManager/Client/LocalConfigProvider.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <boost/filesystem/operations.hpp>

#include "Common/Logger/Logger.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;
namespace fs = boost::filesystem;

namespace
{

const Logger& GetLogger()
{
    static const Logger logger("ConfigManager");
    return logger;
}

std::string ToBase64(const std::string& bytes)
{
    std::ostringstream os;
    Poco::Base64Encoder encoder(os); // 72-character lines separated by CR LF
    encoder << bytes;
    encoder.close();
    return os.str();
}

std::string FromBase64(const std::string& text)
{
    std::istringstream is(text);
    Poco::Base64Decoder decoder(is);
    std::string bytes((std::istreambuf_iterator<char>(decoder)), std::istreambuf_iterator<char>());
    if (decoder.bad())
        throw Poco::DataFormatException("Invalid Base64 text");
    return bytes;
}

// Writes all of `text` to `fd`; false on any error.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void SyncDirectory(const fs::path& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// ---- the file -------------------------------------------------------------------------------------------

JsonLocalConfig::JsonLocalConfig(const fs::path& rootDirectory) : m_path(rootDirectory / LOCAL_SETTINGS_FILE) {}

bool JsonLocalConfig::Exists(const fs::path& rootDirectory)
{
    boost::system::error_code ec;
    return fs::exists(rootDirectory / LOCAL_SETTINGS_FILE, ec);
}

void JsonLocalConfig::ValidateVersion(uint16_t version)
{
    if (version != 1)
        VELOR_THROW(InvalidSettingsConfigFile("Invalid settings version"), version);
}

JsonLocalConfig::ObjectPtr JsonLocalConfig::ReadSettings() const
{
    std::ifstream in(m_path.string(), std::ios::binary);
    if (!in)
        VELOR_THROW(InvalidSettingsConfigFile("Unable to open the settings config file"), m_path.string());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        VELOR_THROW(InvalidSettingsConfigFile("Unable to open the settings config file"), m_path.string());

    Poco::JSON::Object::Ptr root;
    uint16_t version = 0;
    try
    {
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
        const Poco::Dynamic::Var parsed = parser.parse(content);
        root = parsed.extract<Poco::JSON::Object::Ptr>();
        if (root.isNull())
            throw Poco::DataFormatException("Root is not an object");
        version = root->get("_settingsVer").convert<uint16_t>();
    }
    catch (const Poco::Exception& e)
    {
        // Keep the damaged file for inspection before anything replaces or removes it.
        boost::system::error_code ec;
        fs::copy_file(m_path, fs::path(m_path.string() + ".damaged"), fs::copy_options::overwrite_existing, ec);
        VELOR_THROW(InvalidSettingsConfigFile("Unable to parse the settings config file"), e.displayText());
    }
    catch (const std::exception& e)
    {
        boost::system::error_code ec;
        fs::copy_file(m_path, fs::path(m_path.string() + ".damaged"), fs::copy_options::overwrite_existing, ec);
        VELOR_THROW(InvalidSettingsConfigFile("Unable to parse the settings config file"), e.what());
    }
    ValidateVersion(version);
    return root->getObject("settings");
}

void JsonLocalConfig::WriteSettings(const ObjectPtr& settings) const
{
    Poco::JSON::Object root; // keys in ascending order: "_settingsVer" before "settings"
    root.set("_settingsVer", 1);
    root.set("settings", settings);
    std::ostringstream os;
    Poco::JSON::Stringifier::stringify(root, os, 2);
    const std::string text = os.str();

    const fs::path temporary = fs::path(m_path.string() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        VELOR_THROW(InvalidSettingsConfigFile("Unable to open the settings config file"), temporary.string());
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), m_path.c_str()) != 0)
    {
        const int error = errno;
        ::unlink(temporary.c_str());
        VELOR_THROW(InvalidSettingsConfigFile("Unable to write the settings config file"), m_path.string(),
                    std::strerror(error));
    }
    SyncDirectory(m_path.parent_path());
}

void JsonLocalConfig::CreateEmptyConfig() const
{
    WriteSettings(new Poco::JSON::Object());
}

bool JsonLocalConfig::TryDeleteEntireConfig() const
{
    boost::system::error_code ec;
    if (!fs::exists(m_path, ec))
        return true;
    fs::remove_all(m_path, ec);
    return !ec && !fs::exists(m_path, ec);
}

// ---- the file provider ----------------------------------------------------------------------------------

FileLocalConfigProvider::FileLocalConfigProvider(SettingsUtils* utils, const ConfigSettingsBuilder* builder,
                                                 const fs::path& rootDirectory)
    : m_utils(utils), m_builder(builder), m_json(rootDirectory)
{
}

JsonLocalConfig::ObjectPtr FileLocalConfigProvider::ReadRequired() const
{
    auto settings = m_json.ReadSettings();
    if (settings.isNull())
        VELOR_THROW(InvalidSettingsConfigFile("Unable to parse the settings config file"), "no settings object");
    return settings;
}

bool FileLocalConfigProvider::DecodeValue(const std::string& fullName, const Poco::Dynamic::Var& value,
                                          SettingDefinition* definition, Tuple* stored) const
{
    *definition = m_builder->GetDefinition(fullName);
    if (definition->GetEncryption() != SettingTemplate::Bootstrap)
    {
        *stored = T::FromBytes(FromBase64(value.convert<std::string>()));
        return true;
    }
    switch (definition->GetType())
    {
    case Setting::String:
        *stored = Setting(fullName, value.convert<std::string>()).GetValue();
        return true;
    case Setting::Uint32:
        *stored = T::MakeOne(value.convert<uint32_t>());
        return true;
    case Setting::Uint64:
        *stored = T::MakeOne(static_cast<uint64_t>(value.convert<Poco::UInt64>()));
        return true;
    case Setting::MultiString:
    {
        const auto array = value.extract<Poco::JSON::Array::Ptr>();
        if (array.isNull())
            throw Poco::DataFormatException("Not an array");
        MultiString list;
        for (size_t i = 0; i < array->size(); ++i)
            list.push_back(array->get(static_cast<unsigned>(i)).convert<std::string>());
        *stored = Setting(fullName, list).GetValue();
        return true;
    }
    default:
        return false;
    }
}

bool FileLocalConfigProvider::Deserialize(const std::string& fullName, const Poco::Dynamic::Var& value,
                                          Setting* out) const
{
    try
    {
        SettingDefinition definition;
        Tuple stored;
        return DecodeValue(fullName, value, &definition, &stored) && m_utils->ParseSetting(definition, stored, out);
    }
    catch (...)
    {
        LOG_WARNING(GetLogger(), "Unable to read local setting from file",
                    GetExceptionMessage(std::current_exception(), ": "));
        return false;
    }
}

bool FileLocalConfigProvider::DeserializeExtended(const std::string& fullName, const Poco::Dynamic::Var& value,
                                                  ExtendedSetting* out) const
{
    try
    {
        SettingDefinition definition;
        Tuple stored;
        return DecodeValue(fullName, value, &definition, &stored) &&
               m_utils->ParseExtendedSetting(definition, stored, ExtendedSetting::Local, out);
    }
    catch (...)
    {
        LOG_WARNING(GetLogger(), "Unable to read local setting from file",
                    GetExceptionMessage(std::current_exception(), ": "));
        return false;
    }
}

void FileLocalConfigProvider::GetExtendedConfig(ExtendedSettingMap* out) const
{
    const auto settings = ReadRequired();
    for (const auto& [name, value] : *settings)
    {
        ExtendedSetting setting;
        if (DeserializeExtended(name, value, &setting))
            out->emplace(name, std::move(setting));
    }
}

bool FileLocalConfigProvider::GetSetting(SettingTemplate::Encryption /*kind*/, const std::string& target,
                                         const std::string& name, Setting* out) const
{
    const auto settings = ReadRequired();
    const std::string fullName = SettingDefinition::ConstructFullName(target, name);
    if (!settings->has(fullName))
        return false;
    return Deserialize(fullName, settings->get(fullName), out);
}

void FileLocalConfigProvider::PopulateSettings(const std::string& target, SettingMap* out) const
{
    const auto settings = ReadRequired();
    for (const auto& [name, value] : *settings)
    {
        if (SettingDefinition::ParseTargetName(name) != target || out->count(name) != 0)
            continue;
        Setting setting;
        if (Deserialize(name, value, &setting))
            out->emplace(name, std::move(setting));
    }
}

bool FileLocalConfigProvider::HasSetting(const SettingDefinition& definition) const
{
    return ReadRequired()->has(definition.GetFullName());
}

void FileLocalConfigProvider::SetSettings(const SettingList& settings)
{
    auto object = ReadRequired();
    for (const auto& setting : settings)
    {
        const std::string fullName = setting.GetFullName();
        const SettingDefinition& definition = m_builder->GetDefinition(fullName);
        const Tuple stored = m_utils->CreateSettingValue(definition.GetEncryption(), definition, setting);
        if (definition.GetEncryption() != SettingTemplate::Bootstrap)
        {
            object->set(fullName, ToBase64(T::Bytes(stored)));
            continue;
        }
        if (setting.GetType() == Setting::MultiString)
        {
            Poco::JSON::Array::Ptr array = new Poco::JSON::Array();
            for (const auto& entry : setting.AsMultiString())
                array->add(entry);
            object->set(fullName, array);
        }
        else
        {
            object->set(fullName, Setting::ToString(stored));
        }
    }
    m_json.WriteSettings(object);
}

void FileLocalConfigProvider::DeleteSettings(const std::vector<std::string>& fullNames)
{
    auto object = ReadRequired();
    for (const auto& name : fullNames)
        object->remove(name);
    m_json.WriteSettings(object);
}

} // namespace Config
