// Crash handlers: when the process is about to die abnormally, write one dump text (UTC time, what
// happened, the failing thread's stack) to standard error and into the log file, then let the process
// end the way it would have ended without the handlers.
//
//   "2026-01-31T09:15:02.123456Z | SIGSEGV at  0# 0x00007F12A4C0B2E0\n 1# ..."
//
// Watched: the terminate handler ("Terminate", then the previous handler, or abort when there was
// none), an exit nobody announced with ExpectExit ("UnexpectedExit"), and the signals SIGILL, SIGABRT,
// SIGFPE and SIGSEGV (then the default action is restored and the signal raised again).
//
// The signal path is async-signal-safe: it formats into static memory with no heap, no streams and no
// locks (frames as raw addresses), and writes with write(2) to standard error and to a descriptor of
// the log file opened in advance (reopened with open(2) if the log has rotated since). The terminate
// and exit paths run in ordinary context and name the frames' functions and modules.
//
// Two threads that fail at once: the second waits (briefly) for the first dump, then ends the same way.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

// Installs the handlers; `path` is kept as the dump directory (nothing is written there). A second call
// refreshes the log descriptor but never makes this module's terminate handler its own predecessor.
void SetUpCrashHandlers(const std::string& path);

// Announces the coming exit; the exit handler then reports nothing.
void ExpectExit();

namespace CrashHandlers
{
// The signal's name: "SIGILL", "SIGABRT", "SIGFPE", "SIGSEGV", or "Unrecognized signal".
const char* SignalName(int signal);
// The directory given to SetUpCrashHandlers.
const std::string& GetDumpPath();
} // namespace CrashHandlers

namespace CodeInspection
{
// The calling thread's stack, one line per frame: the frame number right-aligned in two columns,
// "# ", the demangled function name (or 0x and 16 upper-case hex digits of the address when the
// loader does not know the symbol), and " in " and the module path when the loader knows the module.
// Leaves out the `skip` innermost frames and writes at most `depth`.
void DumpStacktrace(std::ostream& out, std::size_t skip, std::size_t depth);
} // namespace CodeInspection
