#pragma once
// Process-wide set-up of the S3 client layer (libcurl's global state). InitApi counts its callers under a
// mutex and initialises only for the first; ShutdownApi undoes it when the last caller leaves.

#include <cstddef>

class AwsSdkManager
{
public:
    // Throws InitException when the HTTP layer cannot be initialised.
    static void InitApi();
    static void ShutdownApi();
    static size_t GetUserCount();
};
