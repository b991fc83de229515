#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>
#include <thread>

#include "Common/Exception/CommonExceptions.h"

namespace
{
template <class E, class... A> ExceptionWrapper<E> Wrap(const E& e, int line, const A&... args)
{
    return MakeExceptionWrapper(e, "void f(int)", "src/x.cpp", line, args...);
}
} // namespace

TEST(ExceptionTest, TextsOfAWrappedException)
{
    auto e = Wrap(InvalidArgumentException("Bad id"), 42, 7, std::string("x"));
    EXPECT_STREQ(e.InnerWhat(), "Bad id");
    EXPECT_STREQ(e.ShortWhat(), "Bad id\nAdditional arguments: 7, x\n");
    const std::string detailed = std::string("Exception in src/x.cpp:42\nFunction: void f(int)\nType: ") +
                                 typeid(InvalidArgumentException).name() +
                                 "\nWhat: Bad id\nAdditional arguments: 7, x\n";
    EXPECT_EQ(e.DetailedWhat(), detailed);
    EXPECT_EQ(std::string(e.what()), detailed);
}

TEST(ExceptionTest, ArgumentConversions)
{
    struct Case
    {
        ExceptionWrapper<IoException> e;
        const char* expected;
    };
    const Case cases[] = {
        {Wrap(IoException(), 1), "I/O error.\n"},
        {Wrap(IoException(), 1, true, false), "I/O error.\nAdditional arguments: 1, 0\n"},
        {Wrap(IoException(), 1, static_cast<unsigned char>(65)), "I/O error.\nAdditional arguments: A\n"},
        {Wrap(IoException(), 1, boost::filesystem::path("a\"b")), "I/O error.\nAdditional arguments: \"a&\"b\"\n"},
        {Wrap(IoException(), 1, -5, 18446744073709551615ull),
         "I/O error.\nAdditional arguments: -5, 18446744073709551615\n"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.e.ShortWhat(), c.expected);
}

TEST(ExceptionTest, CaughtAsConcreteClassAndRewrapped)
{
    try
    {
        try
        {
            VELOR_THROW(InitException(), "first");
        }
        catch (const InitException& inner)
        {
            throw MakeExceptionWrapper(inner, "g()", "src/y.cpp", 9, "second");
        }
    }
    catch (const InitException& e)
    {
        const auto& details = GetExceptionWrapper(e);
        EXPECT_EQ(details.GetArguments(), (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(details.GetLine(), 9);
        EXPECT_STREQ(details.GetFile(), "src/y.cpp");
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Initialization error.");
    }
}

TEST(ExceptionTest, MakePtrKeepsTheDetails)
{
    auto ptr = Wrap(InitException("boom"), 3, "arg").MakePtr();
    try
    {
        std::rethrow_exception(ptr);
    }
    catch (const InitException& e)
    {
        EXPECT_STREQ(GetExceptionWrapper(e).ShortWhat(), "boom\nAdditional arguments: arg\n");
    }
}

TEST(ExceptionTest, GetExceptionMessageForEveryKind)
{
    auto wrapped = Wrap(InvalidStateException("state"), 1, "v").MakePtr();
    EXPECT_EQ(GetExceptionMessage(wrapped, "p: ", ExceptionDetails::Short), "p: state");
    EXPECT_NE(GetExceptionMessage(wrapped, "p: ", ExceptionDetails::Detailed).find("What: state\n"), std::string::npos);
    EXPECT_EQ(GetExceptionMessage(std::make_exception_ptr(std::runtime_error("plain")), "p: "), "p: plain");
    EXPECT_EQ(GetExceptionMessage(std::make_exception_ptr(std::string("text")), "p: "), "p: text");
    EXPECT_EQ(GetExceptionMessage(std::make_exception_ptr(5), "p: "), "p: unknown type");
}

TEST(ExceptionTest, UnwrappedExceptionsFallBackToWhat)
{
    std::runtime_error plain("plain");
    EXPECT_THROW(GetExceptionWrapper(plain), std::bad_cast);
    EXPECT_STREQ(GetExceptionInnerWhat(plain), "plain");
    EXPECT_STREQ(GetExceptionShortWhat(plain), "plain");
    EXPECT_NE(CurrentExceptionFix(plain), nullptr);
}

TEST(ExceptionTest, TextsAreStableWhenReadFromManyThreads)
{
    auto e = Wrap(InternalErrorException("Internal error."), 5, 1, 2, 3);
    const std::string expected = e.ShortWhat();
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                    if (expected != e.ShortWhat() || std::string(e.DetailedWhat()).empty())
                        ++mismatches;
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(ExceptionTest, HttpErrorDetailsText)
{
    HttpErrorDetails d{"https://h/x", "GET", 404, {{"a", "1"}, {"b", "2"}}, ""};
    EXPECT_EQ(d.ToWhat(), "HTTP failure:\n    Request:\n        URL: https://h/x\n        Method: GET\n"
                          "    Response:\n        Code: 404\n        Headers: a:1;b:2;\n        Body: ");
    d.headers.clear();
    d.body = "oops";
    EXPECT_NE(d.ToWhat().find("        Headers: \n        Body: oops"), std::string::npos);
}

TEST(ExceptionTest, HttpErrorDetailsKeepSecretsOut)
{
    HttpErrorDetails d{
        "https://h/x", "GET", 401, {{"Authorization", "Bearer t0k3n"}, {"set-cookie", "s=1"}, {"X-Id", "7"}}, ""};
    d.body.assign(HttpErrorDetails::MAX_BODY_IN_TEXT + 10, 'b');
    const std::string text = d.ToWhat();
    EXPECT_NE(text.find("Headers: Authorization:<redacted>;set-cookie:<redacted>;X-Id:7;"), std::string::npos);
    EXPECT_EQ(text.find("t0k3n"), std::string::npos);
    const std::string tail = "... (" + std::to_string(d.body.size()) + " bytes)";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(ExceptionTest, DerivedClassCaughtByBase)
{
    try
    {
        VELOR_THROW(KeyValueParseException());
    }
    catch (const AssertionFailedException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Error parsing expected key or value structure.");
    }
}
