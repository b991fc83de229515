#pragma once
// Runs a named child of this test binary in a process of its own, for tests that kill a writer and check
// what it left. The binary is started again (a fresh exec, so no thread of the parent is inherited) with
// "--velor-test-child=<name>", and main() runs the registered function instead of the tests. The child's
// environment is the parent's without the test-sharding variables, plus what the test adds.
//
//   VELOR_TEST_CHILD(SaverLoop)            // in a test file: the child's code, returning its exit code
//   {
//       for (int round = 0;; ++round) { Save(round); ReportToParent(std::to_string(round)); }
//   }
//   ChildProcess child("SaverLoop", {"VELOR_SAVER_DIR=/tmp/x"});
//   auto round = child.ReadReport(std::chrono::seconds(60));   // nullopt: the child ended or stalled
//   child.Kill();
//   auto rest = child.Drain(std::chrono::seconds(60));        // what it reported before it died
//
// Reports are lines on a pipe: a report read by the parent was written after the work it acknowledges, so
// the parent knows a lower bound of what the child finished. Every wait has a time-out and ends early when
// the child dies. The destructor kills and reaps a child still running.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

using TestChildMain = int (*)();

struct TestChildRegistration
{
    TestChildRegistration(const char* name, TestChildMain main);
};

#define VELOR_TEST_CHILD(name)                                                                                         \
    static int VelorTestChild_##name();                                                                                \
    static const TestChildRegistration velorTestChildRegistration_##name(#name, &VelorTestChild_##name);               \
    static int VelorTestChild_##name()

// In a child: writes one line to the parent. A parent that has gone ends the child.
void ReportToParent(const std::string& line);

// Called by the tests' main: runs the child named on the command line and returns its exit code, or
// nothing when the binary was started to run tests.
std::optional<int> RunTestChildIfAsked(int argc, char** argv);

// Keeps the caller busy for `turns` loop turns (up to about a millisecond for 10^6): moves a kill to a
// random point of what the child is doing, without waiting for anything.
void Spin(unsigned turns);

class ChildProcess
{
public:
    // Starts child `name`; `environment` holds extra "NAME=value" entries.
    explicit ChildProcess(const std::string& name, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }

    // The next report line; nothing when the child closed its reports (ended) or none came within `limit`.
    std::optional<std::string> ReadReport(std::chrono::milliseconds limit);
    // Every report until the child has ended (call after Kill, or for a child that ends by itself).
    std::vector<std::string> Drain(std::chrono::milliseconds limit);

    // Kills the child with SIGKILL and reaps it.
    void Kill();
    // Waits at most `limit` for the child to end by itself; its wait status, or nothing on time-out.
    std::optional<int> Wait(std::chrono::milliseconds limit);

private:
    enum class ReadResult
    {
        Line,
        Ended,
        TimedOut
    };
    ReadResult ReadLine(std::chrono::steady_clock::time_point deadline, std::string* line);

    pid_t m_pid = -1;
    int m_reports = -1;
    std::string m_buffer;
    bool m_ended = false;
    std::optional<int> m_status;
};
