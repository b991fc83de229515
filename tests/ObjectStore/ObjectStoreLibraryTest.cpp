#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>

#include "Common/Logger/LoggersConfiguration.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointManager.h"
#include "ObjectStore/Azure/AzureLowLevelHelper.h"
#include "ObjectStore/ObjectStoreLibrary.h"

TEST(ObjectStoreLibraryTest, AzureLevelGoesToTheStorageClientNotToALogger)
{
    InitObjectStoreLibrary();
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration(new Poco::Util::LayeredConfiguration);
    Poco::AutoPtr<Poco::Util::MapConfiguration> stored(new Poco::Util::MapConfiguration);
    configuration->add(stored, 0, true);
    Logger reporting("ObjectStoreLibraryTest");
    LoggersConfiguration config(configuration.get(), {}, &reporting, [](std::string) {});

    EXPECT_TRUE(config.SetLogLevel("debug", "Azure", false));
    EXPECT_EQ(AzureLowLevelHelper::GetLogLevel(), AzureLowLevelHelper::AzureLogLevel::Verbose);
    EXPECT_FALSE(stored->has("logger.Azure"));
    EXPECT_TRUE(config.SetLogLevel("warning", "Azure", false));
    EXPECT_EQ(AzureLowLevelHelper::GetLogLevel(), AzureLowLevelHelper::AzureLogLevel::Warning);

    const std::vector<std::pair<LogLevel, AzureLowLevelHelper::AzureLogLevel>> mapping = {
        {LogLevel::Disabled, AzureLowLevelHelper::AzureLogLevel::Off},
        {LogLevel::Fatal, AzureLowLevelHelper::AzureLogLevel::Error},
        {LogLevel::Error, AzureLowLevelHelper::AzureLogLevel::Error},
        {LogLevel::Warning, AzureLowLevelHelper::AzureLogLevel::Warning},
        {LogLevel::Notice, AzureLowLevelHelper::AzureLogLevel::Informational},
        {LogLevel::Info, AzureLowLevelHelper::AzureLogLevel::Informational},
        {LogLevel::Trace, AzureLowLevelHelper::AzureLogLevel::Verbose},
        {static_cast<LogLevel>(12), AzureLowLevelHelper::AzureLogLevel::Verbose}};
    for (const auto& [level, azure] : mapping)
        EXPECT_EQ(AzureLowLevelHelper::ToAzureLogLevel(level), azure);
}

TEST(ObjectStoreLibraryTest, RegistersTheRaisesOfItsExceptions)
{
    InitObjectStoreLibrary();
    EXPECT_THAT(
        Singleton<DebugPointManager>::Instance().GetControl()->ListActions(),
        ::testing::IsSupersetOf({"RaiseObjectNotFoundException", "RaiseObjectStoreInjectedException",
                                 "RaiseObjectStoreAccessDeniedException", "RaiseExpiredPresignedUrlException"}));
}
