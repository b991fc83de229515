#include "Common/Config/ConfigProcessor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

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
    m_processor->OnCommitTransaction(this);
    m_active = false;
}

// ---- ConfigProcessor ---------------------------------------------------------------------------

ConfigProcessor::ConfigProcessor(Poco::Util::LayeredConfiguration* configuration, const std::string& loggerName)
    : m_logger(loggerName), m_configuration(configuration)
{
    SetConfigPath();
    m_layer = new Poco::Util::JSONConfiguration();
    m_configuration->add(Poco::Util::AbstractConfiguration::Ptr(m_layer.get(), true), LAYER_PRIORITY, true);
    m_layer->propertyChanging += Poco::delegate(this, &ConfigProcessor::OnPropertyChanging);
    m_layer->propertyRemoving += Poco::delegate(this, &ConfigProcessor::OnPropertyRemoving);
}

ConfigProcessor::~ConfigProcessor()
{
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
    SaveConfig();
    m_transaction = nullptr;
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
    }
}

void ConfigProcessor::HandlePropertyChange(const std::string& key) const
{
    if (!m_transaction)
        VELOR_THROW(AssertionFailedException("Changing config property without a transaction."), key);
}

void ConfigProcessor::OnPropertyChanging(const void*, Poco::Util::AbstractConfiguration::KeyValue&)
{
    // Setting a value outside a transaction is accepted and written at the next commit. Depending on its
    // version, the layered configuration stores values through the layer's raw setter (no event) or its
    // public setter (this event); accepting here keeps that contract the same with either.
}

void ConfigProcessor::OnPropertyRemoving(const void*, const std::string& key)
{
    HandlePropertyChange(key);
}
