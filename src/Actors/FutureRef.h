#pragma once
// FutureRef<T>: what an asynchronous operation returns to the resumable actor that called it, its future
// (Future<T> in FutureMessage.h); the actor awaits it to get the value or the exception. A light header
// for interfaces that return futures; AsyncTask.h makes and settles them.

#include <memory>

template <class T> class Future;

template <class T> using FutureRef = std::shared_ptr<Future<T>>;
