#pragma once
// Singleton<T>::Instance() returns the one process-wide T. It is constructed on the first call under
// the language's thread-safe static initialisation and destroyed at process exit, in reverse order of
// construction. Instances are never replaced.

template <class T> class Singleton
{
public:
    static T& Instance()
    {
        static T instance;
        return instance;
    }

    Singleton() = delete;
};
