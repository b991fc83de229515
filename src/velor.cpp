// The shared library's own translation unit. The exported velor_ functions live in src/Sdk/Api;
// this file only gives the shared library a home when it is linked from the area libraries.
