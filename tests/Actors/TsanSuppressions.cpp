// Thread sanitizer suppressions of this test binary (used only in -DVELOR_SANITIZE=thread builds).
//
// - exception_ptr: libstdc++ counts references to exception objects with atomics inside the library,
//   which is not instrumented; freeing an exception on the answering thread after the caller read it
//   looks unordered although the count orders it.
// - boost::lockfree: the stack's free list reads the next pointer of nodes another thread may pop at the
//   same time and discards the value through its tagged compare-and-swap (by design, not a race). In an
//   optimised build its code is inlined into the stack pool's Borrow and Return, which are named too.

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:std::__exception_ptr::exception_ptr::_M_release\n"
           "race:std::__exception_ptr::__dest_thunk\n"
           "race:std::__future_base::_Result\n"
           "race:boost::lockfree::\n"
           "race:StackContextPool::Borrow\n"
           "race:StackContextPool::Return\n";
}
