#pragma once
// A program that works for one job of the process that started it (the
// engine, a creator) ends when that process ends, so a server that is killed
// and started again never finds a second program still working on the same
// document.

#include <signal.h>
#include <sys/types.h>

#include <system_error>

namespace platform {

// Asks the kernel to send `signal` (SIGKILL unless a program that cleans up
// after itself asks for another) as soon as its parent ends.
// `parentAtStart` is getppid() as read first thing in main: when the parent
// has already changed by the time the request is in place (it ended before we
// asked), the signal is sent at once in the same way. Call it from the main
// thread before any other thread is started.
//
// The kernel counts the thread that started us as the parent: a child of a
// thread that ends before the rest of its process ends with that thread.
std::error_code EndWithParent(pid_t parentAtStart, int signal = SIGKILL);

}  // namespace platform
