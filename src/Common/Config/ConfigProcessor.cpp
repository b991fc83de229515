#include "Common/Config/ConfigProcessor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/Timestamp.h>
#include <Poco/Util/JSONConfiguration.h>
#include <Poco/Util/LayeredConfiguration.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace
{

// Writes `content` to `path` and makes it durable; throws std::runtime_error with the system's text.
void WriteDurably(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < content.size())
    {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
    {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot flush " + path + ": " + std::strerror(error));
    }
    if (::close(fd) != 0)
        throw std::runtime_error("cannot close " + path + ": " + std::strerror(errno));
}

void SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd); // makes the rename durable; a failure here cannot undo the new file
    ::close(fd);
}

} // namespace

// ---- Transaction -------------------------------------------------------------------------------

ConfigProcessor::Transaction::Transaction(ConfigProcessor* processor) : m_processor(processor)
{
    if (m_processor)
        m_processor->OnBeginTransaction(this);
    m_active = true;
}

ConfigProcessor::Transaction::~Transaction()
{
    if (!m_active || !m_processor)
        return;
    try
    {
        Commit();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_processor->m_logger, "Failed to commit configuration transaction: ", e.what());
    }
}

void ConfigProcessor::Transaction::Commit()
{
    if (!m_processor)
        return;
    if (!m_active)
        VELOR_THROW(AssertionFailedException("Transaction is not active"));
    // A failed save still ends the transaction, and the failure reaches the caller.
    try
    {
        m_processor->OnCommitTransaction(this);
    }
    catch (...)
    {
        m_active = false;
        throw;
    }
    m_active = false;
}

// ---- ConfigProcessor ---------------------------------------------------------------------------

ConfigProcessor::ConfigProcessor(Poco::Util::LayeredConfiguration* configuration, const std::string& loggerName)
    : m_logger(loggerName), m_configuration(configuration)
{
    SetConfigPath();
    RemoveStaleTemporaryFiles();
    m_layer = new Poco::Util::JSONConfiguration();
    m_configuration->add(Poco::Util::AbstractConfiguration::Ptr(m_layer.get(), true), LAYER_LABEL, LAYER_PRIORITY,
                         true);
    m_layer->propertyChanging += Poco::delegate(this, &ConfigProcessor::OnPropertyChanging);
    m_layer->propertyRemoving += Poco::delegate(this, &ConfigProcessor::OnPropertyRemoving);
    m_configuration->propertyChanging += Poco::delegate(this, &ConfigProcessor::OnLayeredChanging);
    m_configuration->propertyChanged += Poco::delegate(this, &ConfigProcessor::OnLayeredChanged);
}

ConfigProcessor::~ConfigProcessor()
{
    m_configuration->propertyChanging -= Poco::delegate(this, &ConfigProcessor::OnLayeredChanging);
    m_configuration->propertyChanged -= Poco::delegate(this, &ConfigProcessor::OnLayeredChanged);
    m_layer->propertyChanging -= Poco::delegate(this, &ConfigProcessor::OnPropertyChanging);
    m_layer->propertyRemoving -= Poco::delegate(this, &ConfigProcessor::OnPropertyRemoving);
    m_configuration->removeConfiguration(Poco::Util::AbstractConfiguration::Ptr(m_layer.get(), true));
}

void ConfigProcessor::SetConfigPath()
{
    const std::string directory = m_configuration->getString("configPath");
    Poco::File file(directory);
    try
    {
        if (!file.exists())
            file.createDirectories();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_logger, "Failed to create the config directory ", directory, ": ", e.what());
        VELOR_THROW(InitException("Initialization error."), directory);
    }
    if (!file.isDirectory() && !file.isDevice())
    {
        LOG_ERROR(m_logger, directory, " is not a valid config path.");
        VELOR_THROW(InitException("Initialization error."), directory);
    }
    const std::string baseName = m_configuration->has("application.executableBaseName")
                                     ? m_configuration->getString("application.executableBaseName")
                                     : m_configuration->getString("application.baseName");
    m_path = Poco::Path(Poco::Path::forDirectory(directory)).setFileName(baseName + ".json");
}

bool ConfigProcessor::LoadConfig()
{
    const std::string path = m_path.toString();
    if (!Poco::File(path).exists())
    {
        LOG_INFO(m_logger, "No configuration file found at ", path);
        return false;
    }
    try
    {
        m_layer->load(path);
        LOG_INFO(m_logger, "Configuration loaded from ", path);
        return true;
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_logger, "Failed to load configuration: ", e.what());
        MoveUnreadableFileAside();
        return false;
    }
}

void ConfigProcessor::MoveUnreadableFileAside()
{
    // The next save would replace the file with what the layer holds (nothing of the file's content):
    // keep the unreadable file under another name so that no setting is lost without trace.
    const std::string path = m_path.toString();
    const std::string aside = path + ".corrupt-" + std::to_string(Poco::Timestamp().epochMicroseconds());
    if (::rename(path.c_str(), aside.c_str()) == 0)
        LOG_ERROR(m_logger, "Kept the unreadable configuration file as ", aside);
    else
        LOG_ERROR(m_logger, "Failed to keep the unreadable configuration file aside: ", std::strerror(errno));
}

ConfigProcessor::Transaction ConfigProcessor::CreateTransaction()
{
    return Transaction(this);
}

void ConfigProcessor::OnBeginTransaction(Transaction* transaction)
{
    if (m_transaction)
        VELOR_THROW(AssertionFailedException("Another transaction is in progress."));
    m_transaction = transaction;
}

void ConfigProcessor::OnCommitTransaction(Transaction* transaction)
{
    if (!m_transaction || m_transaction != transaction)
        VELOR_THROW(AssertionFailedException("Invalid config transaction"));
    LOG_DEBUG(m_logger, "Persisting in-memory configuration modifications.");
    // The transaction ends whether or not the save succeeds: the values stay in the layer and are written
    // by the next commit that succeeds.
    m_transaction = nullptr;
    SaveConfig();
}

void ConfigProcessor::SaveConfig()
{
    const std::string path = m_path.toString();
    // Named per process, so that two processes saving into one directory never share a temporary file.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    try
    {
        std::ostringstream content;
        m_layer->save(content, 2);
        WriteDurably(temporary, content.str());
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            throw std::runtime_error("cannot replace " + path + ": " + std::strerror(errno));
        SyncDirectory(m_path.parent().toString());
        LOG_DEBUG(m_logger, "Configuration saved to ", path);
    }
    catch (const std::exception& e)
    {
        ::unlink(temporary.c_str());
        LOG_ERROR(m_logger, "Failed to save configuration: ", e.what());
        VELOR_THROW(IoException(std::string("Failed to save configuration: ") + e.what()), path);
    }
}

void ConfigProcessor::RemoveStaleTemporaryFiles() const
{
    // A process killed during a save leaves "<file>.tmp-<pid>" behind; once that process is gone nothing
    // will rename the file, so it is removed. Files of live processes (or of a process id now reused) stay.
    const std::string prefix = m_path.getFileName() + ".tmp-";
    const std::string directory = m_path.parent().toString();
    std::vector<std::string> names;
    try
    {
        Poco::File(directory).list(names);
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(m_logger, "Cannot list the config directory ", directory, ": ", e.what());
        return;
    }
    for (const auto& name : names)
    {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = directory + name;
        if (::unlink(path.c_str()) == 0)
            LOG_INFO(m_logger, "Removed the temporary configuration file of an ended process: ", path);
        else
            LOG_WARNING(m_logger, "Cannot remove the stale temporary configuration file ", path, ": ",
                        std::strerror(errno));
    }
}

void ConfigProcessor::HandlePropertyChange(const std::string& key) const
{
    if (!m_transaction)
        VELOR_THROW(AssertionFailedException("Changing config property without a transaction."), key);
}

void ConfigProcessor::OnPropertyChanging(const void*, Poco::Util::AbstractConfiguration::KeyValue& change)
{
    // A value set through the layered configuration outside a transaction is accepted and written at the
    // next commit; the layered configuration announces such a set before it stores it in the layer (with
    // this event or, depending on the library's version, without one). Any other set on the layer is
    // guarded like a removal.
    const bool passingThrough = m_passingThrough && *m_passingThrough == change.key();
    m_passingThrough.reset();
    if (!passingThrough)
        HandlePropertyChange(change.key());
}

void ConfigProcessor::OnLayeredChanging(const void*, Poco::Util::AbstractConfiguration::KeyValue& change)
{
    m_passingThrough = change.key();
}

void ConfigProcessor::OnLayeredChanged(const void*, const Poco::Util::AbstractConfiguration::KeyValue&)
{
    m_passingThrough.reset();
}

void ConfigProcessor::OnPropertyRemoving(const void*, const std::string& key)
{
    HandlePropertyChange(key);
}
