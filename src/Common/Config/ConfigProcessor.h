// Keeps the daemon's persistent settings in one JSON file, attached as a writeable layer of the daemon's
// layered configuration.
//
//   LayeredConfiguration ── layer (priority -500, writeable) ── JSONConfiguration ⇄ "<configPath>/<base>.json"
//
// The file is loaded once (LoadConfig) and rewritten whole when a change transaction ends. Writes through
// the layered configuration land in the layer at once (in memory); the disk sees them at the next commit.
// Removing a key outside a transaction is refused ("Changing config property without a transaction.");
// setting one through the layered configuration outside a transaction is accepted and written at the next
// commit, while a direct set on the layer (found by LAYER_LABEL) is refused like a removal.
//
// The file is replaced atomically: the whole content goes to "<file>.tmp-<pid>" in the same directory, is
// flushed to the device and then renamed over the file, so a crash leaves either the old or the new file.
// Opening removes the temporary files that processes which have ended left behind.
// A file that cannot be parsed is moved aside to "<file>.corrupt-<time>" and never overwritten.
//
// Not thread-safe: the daemon uses its processor from one thread at a time. One transaction at a time is
// enforced by registration (a second one throws), not by waiting.
#pragma once

#include <optional>
#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/Path.h>
#include <Poco/Util/AbstractConfiguration.h>

#include "Common/Logger/Logger.h"

namespace Poco::Util
{
class JSONConfiguration;
class LayeredConfiguration;
} // namespace Poco::Util

class ConfigProcessor
{
public:
    static constexpr int LAYER_PRIORITY = -500;
    // The layer's label in the layered configuration (LayeredConfiguration::find).
    static constexpr const char* LAYER_LABEL = "configFile";

    // One batch of changes; commits when it leaves its scope still active. Neither copied nor moved: the
    // processor registers it by its address.
    class Transaction
    {
    public:
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        ~Transaction();

        // Ends the transaction and saves the file. Throws AssertionFailedException
        // "Transaction is not active" when it has ended already, and IoException "Failed to save
        // configuration: <reason>" when the file could not be written (the transaction ends all the same,
        // and the next commit writes its values).
        void Commit();
        bool IsActive() const { return m_active; }

    private:
        friend class ConfigProcessor;
        explicit Transaction(ConfigProcessor* processor);

        ConfigProcessor* m_processor;
        bool m_active = false;
    };

    // Chooses the file from "configPath" and "application.executableBaseName" (else
    // "application.baseName"), creating the directory when missing; throws InitException
    // "Initialization error." when it cannot be used. Removes stale temporary files and attaches an empty
    // JSON layer.
    ConfigProcessor(Poco::Util::LayeredConfiguration* configuration, const std::string& loggerName);
    ~ConfigProcessor();
    ConfigProcessor(const ConfigProcessor&) = delete;
    ConfigProcessor& operator=(const ConfigProcessor&) = delete;

    // Reads the file into the layer; true when it was read. Never throws.
    bool LoadConfig();

    // Opens a transaction; AssertionFailedException "Another transaction is in progress." when one is open.
    Transaction CreateTransaction();

    const Poco::Path& GetConfigPath() const { return m_path; }

private:
    void SetConfigPath();
    void SaveConfig();
    void RemoveStaleTemporaryFiles() const;
    void OnBeginTransaction(Transaction* transaction);
    void OnCommitTransaction(Transaction* transaction);
    void HandlePropertyChange(const std::string& key) const;
    void OnPropertyChanging(const void* sender, Poco::Util::AbstractConfiguration::KeyValue& change);
    void OnPropertyRemoving(const void* sender, const std::string& key);
    void OnLayeredChanging(const void* sender, Poco::Util::AbstractConfiguration::KeyValue& change);
    void OnLayeredChanged(const void* sender, const Poco::Util::AbstractConfiguration::KeyValue& change);
    void MoveUnreadableFileAside();

    Logger m_logger;
    Poco::Util::LayeredConfiguration* m_configuration;
    Poco::Path m_path;
    Poco::AutoPtr<Poco::Util::JSONConfiguration> m_layer;
    Transaction* m_transaction = nullptr;
    // The key the layered configuration is storing at the moment, if any.
    std::optional<std::string> m_passingThrough;
};
