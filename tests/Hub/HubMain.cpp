// velor_test_hub: the test hub as a process of its own, for peers that are not C++ tests.
//
//   velor_test_hub [--volmark vm-test] [--ca-file PATH] [--idle-ms N]
//
// Prints "port <n>" once it listens on 127.0.0.1 (and writes the PEM of the CA that issued its certificate
// to PATH), then serves until SIGTERM or SIGINT, stops its actor system and exits with status 0.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <pthread.h>

#include "TestHub.h"

int main(int argc, char** argv)
{
    TestHub::HubOptions options;
    options.listen = true;
    std::string caFile;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];
        if (flag == "--volmark")
            options.volmarkId = argv[i + 1];
        else if (flag == "--ca-file")
            caFile = argv[i + 1];
        else if (flag == "--idle-ms")
            options.idleTimeout = std::chrono::milliseconds(std::stoll(argv[i + 1]));
        else
        {
            std::cerr << "velor_test_hub: unknown option " << flag << "\n";
            return 2;
        }
    }
    // Every thread the hub starts inherits the blocked signals; only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TestHub::Hub hub(options);
    if (!caFile.empty())
    {
        std::ofstream out(caFile, std::ios::binary);
        out << hub.GetCaPem();
    }
    std::cout << "port " << hub.GetPort() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    hub.Stop();
    return 0;
}
