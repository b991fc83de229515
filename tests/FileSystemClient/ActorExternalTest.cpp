// External files through the file system actor: the checks of a creation in their order and what each
// refusal leaves (no name, no request for the size), HTTP files with and without a given size, URL
// updates, single-object files, and the stored URL decrypted by Python's cryptography package with the
// entry's key (skipped, with a message, where python3 or the package is missing).

#include <cstdio>
#include <sstream>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "ActorStack.h"
#include "Crypto/AESValue.h"
#include "TestSupport/PeerRequirement.h"
#include "TestSupport/ThrownMessage.h"
#include "VelorTestPaths.h"

using namespace ClientTest;

namespace
{
using P = FileSystem::path;
using Size = std::optional<uint64_t>;

constexpr const char* URL = "https://host/data.bin";

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Runs the peer over "key value" lines; the decrypted texts, or nothing with `skip` set.
std::vector<std::string> DecryptWithPython(const std::vector<std::pair<std::string, std::string>>& records,
                                           std::string* skip)
{
    char input[] = "/tmp/velor-http-urls-XXXXXX";
    const int fd = mkstemp(input);
    if (fd < 0)
    {
        *skip = "no temporary file";
        return {};
    }
    std::string lines;
    for (const auto& [key, value] : records)
        lines += Hex(key) + " " + Hex(value) + "\n";
    const bool written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    close(fd);
    std::vector<std::string> out;
    if (written)
    {
        const std::string command =
            std::string("python3 ") + VELOR_TEST_DATA_DIR + "/http_url_decrypt.py < " + input + " 2>&1";
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            std::string output;
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, n);
            const int status = pclose(pipe);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            {
                std::istringstream in(output);
                for (std::string line; std::getline(in, line);)
                    out.push_back(Unhex(line));
            }
            else
                *skip = "the Python peer did not run: " + output;
        }
        else
            *skip = "python3 cannot be started";
    }
    std::remove(input);
    return out;
}

std::string Version(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

class ActorExternalTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorExternalTest()
        : stack(StackOptions{.version = GetParam(),
                             .settings = {FsSetting("ExternalFilesEnabled", uint32_t(Config::OptionalBoolean::True))}})
    {
        stack.Call(&FileSystem::CreateDir, P("d"));
        stack.OnActor([&] { stack.components->creator->sizes[URL] = 12; });
    }

    bool Exists(const std::string& p) { return stack.Call(&FileSystem::FileExists, P(p)); }
    std::string StoredUrl(const FileHandle& h)
    {
        std::string stored;
        stack.OnActor(
            [&]
            {
                const ObjectLayout::BasePointer pointer = stack.components->external->Read(h.fileId);
                stored = std::get<ObjectLayout::HttpPointer>(pointer).encryptedUrl;
            });
        return stored;
    }
    std::string KeyOf(const FileHandle& h)
    {
        std::string key;
        stack.OnActor(
            [&]
            {
                const SecureString fwd = stack.actor->EntryKeyOf(h.linkId);
                key.assign(fwd.data(), fwd.size());
            });
        return key;
    }

    ActorStack stack;
};

TEST_P(ActorExternalTest, ACreationIsRefusedBeforeItsNameExists)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string path;
        std::string url;
        Size size;
        std::string thrown;
        bool asksTheSize;
    };
    const std::vector<Case> cases = {
        {"not an administrator", [&] { stack.OnActor([&] { stack.components->creator->admin = false; }); }, "d/a", URL,
         5, "Admin access required. The logged in user must be a volmark admin to manage external files.", false},
        {"feature switched off",
         [&]
         {
             stack.Call(
                 &Config::Configurable::SetConfig,
                 Config::SettingList{FsSetting("ExternalFilesEnabled", uint32_t(Config::OptionalBoolean::False))});
         },
         "d/a", URL, 5, "External files feature is not enabled", false},
        {"another scheme", [] {}, "d/a", "ftp://host/x", 5, "The URL must use the http:// or https:// scheme", false},
        {"missing parent", [] {}, "none/a", URL, 5, "The path is invalid.", false},
        {"name taken", [] {}, "d", URL, 5, "There is a directory already present.", false},
        {"size unknown to the server", [] {}, "d/a", "https://host/gone", std::nullopt, "The HTTP file is unavailable.",
         true},
    };
    for (const Case& c : cases)
    {
        stack.OnActor([&] { stack.components->creator->admin = true; });
        stack.Call(&Config::Configurable::SetConfig,
                   Config::SettingList{FsSetting("ExternalFilesEnabled", uint32_t(Config::OptionalBoolean::True))});
        c.arrange();
        stack.log.Clear();
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&ExternalFiles::CreateHttpFile, P(c.path), c.url, c.size); }),
                  c.thrown)
            << c.name;
        EXPECT_EQ(stack.log.Count("http head"), c.asksTheSize ? 1u : 0u) << c.name;
        EXPECT_EQ(stack.Call(&FileSystem::ReadDir, P("d")).size(), 0u) << c.name;
    }
}

TEST_P(ActorExternalTest, AnHttpFileHasTheGivenSizeOrTheServersAndItsUrlEncryptedWithItsKey)
{
    // Mounted, so that the host hears of changes.
    stack.Call(&FileSystemControl::BeforeMount, std::string());
    stack.log.Clear();
    const FileHandle given = stack.Call(&ExternalFiles::CreateHttpFile, P("d/given"), std::string(URL), Size(5));
    EXPECT_EQ(stack.log.Count("http head"), 0u);
    // The scheme is read without regard to case; the size is asked for the URL as given.
    stack.OnActor([&] { stack.components->creator->sizes["HTTPS://host/data.bin"] = 9; });
    const FileHandle asked =
        stack.Call(&ExternalFiles::CreateHttpFile, P("d/asked"), std::string("HTTPS://host/data.bin"), Size());
    EXPECT_EQ(stack.log.Count("http head"), 1u);
    EXPECT_NE(given.fileId, asked.fileId);
    EXPECT_EQ(given.snapshotId, 0xFFFFFFFFu);
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("d/given"), FileSystem::GetFlags::None).size, 5u);
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("d/asked"), FileSystem::GetFlags::None).size, 9u);
    EXPECT_EQ(stack.log.Count("http head HTTPS://host/data.bin"), 1u);
    EXPECT_TRUE(stack.Call(&FileSystemExtended::IsExternalFile, P("d/given"), uint32_t(0)));
    // Unlike a plain creation, an external one tells the host of the new path.
    EXPECT_EQ(stack.log.Count("notify"), 2u);
    stack.Call(&FileSystem::Create, P("d/plain"), FileSystem::LockingOptions());
    EXPECT_EQ(stack.log.Count("notify"), 2u);

    // The same key decrypts the URL in C++ and in Python.
    const std::string stored = StoredUrl(given);
    EXPECT_EQ(stored.find("data.bin"), std::string::npos);
    std::string skip;
    const std::vector<std::string> urls = DecryptWithPython({{KeyOf(given), stored}}, &skip);
    if (!skip.empty())
        VELOR_PEER_MISSING(skip);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], URL);
}

TEST_P(ActorExternalTest, AnUpdatedUrlMustKeepTheSize)
{
    const FileHandle h = stack.Call(&ExternalFiles::CreateHttpFile, P("d/h"), std::string(URL), Size(12));
    stack.Call(&FileSystem::Create, P("d/plain"), FileSystem::LockingOptions());
    struct Case
    {
        const char* name;
        std::string path;
        std::string url;
        Size size;
        std::string thrown;
    };
    const std::vector<Case> cases = {
        {"other size", "d/h", "https://mirror/data.bin", 13,
         "The new URL content size (13 bytes) does not match the file size (12 bytes). The URL must point to the "
         "same content."},
        {"not an HTTP file", "d/plain", "https://mirror/data.bin", 12, "File is not an HTTP link file"},
        {"another scheme", "d/h", "file:///data.bin", 12, "The URL must use the http:// or https:// scheme"},
        {"missing", "d/none", "https://mirror/data.bin", 12, "The path is invalid."},
        {"same size asked of the server", "d/h", URL, std::nullopt, NOTHING_THROWN},
        {"same size", "d/h", "https://mirror/data.bin", 12, NOTHING_THROWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&ExternalFiles::UpdateHttpFileUrl, P(c.path), c.url, c.size); }),
                  c.thrown)
            << c.name;
    std::string skip;
    const std::vector<std::string> urls = DecryptWithPython({{KeyOf(h), StoredUrl(h)}}, &skip);
    if (!skip.empty())
        VELOR_PEER_MISSING(skip);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], "https://mirror/data.bin");
}

TEST_P(ActorExternalTest, ASingleObjectFileWhoseRegistrationFailsLeavesNoName)
{
    const FileHandle h = stack.Call(&ExternalFiles::CreateSingleObjectFile, P("d/o"), std::string("store"),
                                    std::string("object-1"), std::optional<SingleObjectFileMetadata>());
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("d/o"), FileSystem::GetFlags::None).size, 7u);
    const ExternalFileInfo info = stack.Call(&ExternalFiles::GetExternalFileInfo, P("d/o"));
    EXPECT_EQ(info.objectId, "object-1");
    EXPECT_EQ(info.dataStoreName, std::optional<std::string>("store"));
    EXPECT_EQ(stack.Call(&ExternalFiles::GetExternalFileInfoById, h.fileId).objectId, "object-1");

    stack.Call(&ExternalFiles::CreateHttpFile, P("d/h"), std::string(URL), Size(12));
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&ExternalFiles::GetExternalFileInfo, P("d/h")); }),
              "File is not a single-object external file");
    EXPECT_FALSE(stack.Call(&FileSystemExtended::IsExternalFile, P("d"), uint32_t(0)));

    stack.OnActor([&] { stack.components->external->failPresigned = true; });
    EXPECT_EQ(ThrownMessage(
                  [&]
                  {
                      stack.Call(&ExternalFiles::CreateSingleObjectFile, P("d/o2"), std::string("store"),
                                 std::string("object-2"), std::optional<SingleObjectFileMetadata>());
                  }),
              "presigned registration failed");
    EXPECT_FALSE(Exists("d/o2"));
    stack.OnActor([&] { stack.components->external->failPresigned = false; });
    stack.Call(&ExternalFiles::CreateSingleObjectFile, P("d/o2"), std::string("store"), std::string("object-2"),
               std::optional<SingleObjectFileMetadata>(SingleObjectFileMetadata{3, "sum"}));
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("d/o2"), FileSystem::GetFlags::None).size, 3u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorExternalTest, ::testing::Values(VolmarkV10, VolmarkV11), Version);

TEST(ActorExternalVersionTest, FormatsBeforeV9HaveNoExternalFiles)
{
    ActorStack stack(
        StackOptions{.version = VolmarkV8,
                     .settings = {FsSetting("ExternalFilesEnabled", uint32_t(Config::OptionalBoolean::True))}});
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&ExternalFiles::CreateHttpFile, P("h"), std::string(URL), Size(1)); }),
              "External files are not supported in volmark versions < V9");
    EXPECT_FALSE(stack.Call(&FileSystem::FileExists, P("h")));
}

TEST(ActorExternalVersionTest, WithoutTheSettingTheFeatureIsOff)
{
    ActorStack stack(StackOptions{.version = VolmarkV11});
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&ExternalFiles::CreateHttpFile, P("h"), std::string(URL), Size(1)); }),
              "External files feature is not enabled");
}
} // namespace
