// The main of every test binary: runs a registered child when asked (see ChildProcess.h), else the tests.

#include <gmock/gmock.h>

#include "TestSupport/ChildProcess.h"

int main(int argc, char** argv)
{
    if (const auto code = RunTestChildIfAsked(argc, argv))
        return *code;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
