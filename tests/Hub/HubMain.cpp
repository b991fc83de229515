// velor_test_hub: the test hub as a process of its own, for peers that are not C++ tests.
//
//   velor_test_hub [--volmark vm-test] [--ca-file PATH] [--idle-ms N] [--port N] [--print-requests]
//                  [--withhold]
//
// Prints "port <n>" once it listens on 127.0.0.1 (and writes the PEM of the CA that issued its certificate
// to PATH), then serves until SIGTERM or SIGINT, stops its actor system and exits with status 0.
//   --port N           listens on port N (a hub restarted where one was killed); 0, the default, any free port
//   --print-requests   prints "request <payload>" for every request its TestService receives, as it arrives
//   --withhold         its TestService answers no request (calls stay pending until the hub goes away)

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include <pthread.h>

#include "TestHub.h"

int main(int argc, char** argv)
{
    TestHub::HubOptions options;
    options.listen = true;
    std::string caFile;
    std::mutex printing;
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        if (flag == "--print-requests")
        {
            options.testServiceObserver = [&printing](const TestHub::ReceivedRequest& request)
            {
                std::lock_guard<std::mutex> lock(printing);
                std::cout << "request " << request.payload << std::endl;
            };
            continue;
        }
        if (flag == "--withhold")
        {
            options.testServiceDefaultScript.withhold = true;
            continue;
        }
        if (i + 1 >= argc)
        {
            std::cerr << "velor_test_hub: " << flag << " needs a value\n";
            return 2;
        }
        ++i;
        if (flag == "--volmark")
            options.volmarkId = argv[i];
        else if (flag == "--ca-file")
            caFile = argv[i];
        else if (flag == "--idle-ms")
            options.idleTimeout = std::chrono::milliseconds(std::stoll(argv[i]));
        else if (flag == "--port")
            options.port = static_cast<uint16_t>(std::stoul(argv[i]));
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
    {
        std::lock_guard<std::mutex> lock(printing);
        std::cout << "port " << hub.GetPort() << std::endl;
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    hub.Stop();
    return 0;
}
