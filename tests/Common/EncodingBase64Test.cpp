#include <gtest/gtest.h>

#include "Common/Encoding/Base64.h"
#include "Common/Encoding/ExecuteCommand.h"
#include "Common/Exception/CommonExceptions.h"

TEST(EncodingBase64Test, EncodedForms)
{
    EXPECT_EQ(ToBase64SingleLine("abc"), "YWJj");
    EXPECT_EQ(ToBase64Url("\xFB\xFF"), "-_8");
    EXPECT_EQ(ToBase64SingleLine("\xFB\xFF"), "+/8=");

    const std::string line54(54, 'x');
    const std::string encoded54 = ToBase64(line54);
    ASSERT_EQ(encoded54.size(), 74u);
    EXPECT_EQ(encoded54.substr(72), "\r\n");

    const std::string encoded55 = ToBase64(std::string(55, 'x'));
    ASSERT_EQ(encoded55.size(), 78u);
    EXPECT_EQ(encoded55.substr(72, 2), "\r\n");
    EXPECT_EQ(encoded55.substr(76), "==");
    EXPECT_EQ(ToBase64SingleLine(std::string(55, 'x')).find('\r'), std::string::npos);
}

TEST(EncodingBase64Test, RoundTripsAllByteValues)
{
    std::string bytes;
    for (int i = 0; i < 256 * 3; ++i)
        bytes += static_cast<char>(i & 0xFF);
    EXPECT_EQ(FromBase64(ToBase64(bytes)), bytes);
    EXPECT_EQ(FromBase64(ToBase64SingleLine(bytes)), bytes);
    EXPECT_EQ(FromBase64Url(ToBase64Url(bytes)), bytes);
    EXPECT_EQ(FromBase64(""), "");
    EXPECT_EQ(FromBase64Url(""), "");
}

TEST(EncodingBase64Test, DecodingAcceptsItsForms)
{
    EXPECT_EQ(FromBase64("YW Jj"), "abc");
    EXPECT_EQ(FromBase64("YW\r\nJj\t"), "abc");
    EXPECT_EQ(FromBase64Url("-_8"), "\xFB\xFF");
    EXPECT_EQ(FromBase64Url("-_8="), "\xFB\xFF");
    EXPECT_EQ(FromBase64("YQ=="), "a");
}

TEST(EncodingBase64Test, MalformedInputIsReported)
{
    // Each of these used to decode silently to a prefix (or nothing).
    for (const char* text : {"YWJ", "YWJj!", "YW=j", "Y===", "-_8=", "YWJjZ", "YWJj===="})
        EXPECT_THROW(FromBase64(text), InvalidArgumentException) << text;
    for (const char* text : {"+/8", "-_8 ", "Y", "YW=", "YWJj!"})
        EXPECT_THROW(FromBase64Url(text), InvalidArgumentException) << text;
}

TEST(EncodingCommandTest, ExitCodesAndOutput)
{
    std::string output;
    EXPECT_EQ(ExecuteCommand("/bin/sh", std::vector<std::string>{"-c", "echo out; echo err >&2; exit 3"}, &output), 3);
    EXPECT_NE(output.find("out\n"), std::string::npos);
    EXPECT_NE(output.find("err\n"), std::string::npos);

    EXPECT_EQ(ExecuteCommand("velor-no-such-command-xyz", std::vector<std::string>{}, nullptr), 72);

    output.clear();
    EXPECT_EQ(ExecuteCommand("printf", std::string("  %s-%s   a  b "), &output), 0);
    EXPECT_EQ(output, "a-b");

    // More output than a pipe holds, without an output string: must not block.
    EXPECT_EQ(ExecuteCommand("/bin/sh", std::vector<std::string>{"-c", "head -c 1000000 /dev/zero"}, nullptr), 0);
}
