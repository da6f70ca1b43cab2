#pragma once
// Work handed from other threads to the window thread (the thread that made
// the toolkit application): the only thread that may touch windows.

#include <functional>

namespace platform::ui {

// True on the window thread.
[[nodiscard]] bool IsWindowThread();
// Runs `task` on the window thread when its loop next runs (also inside a
// modal run). From the window thread itself it is queued as well, never run
// at once. Dropped when no application exists.
void PostToWindowThread(std::function<void()> task);
// Runs `task` on the window thread and returns when it has run; on the
// window thread it runs at once. The window thread must never wait for a
// thread that may call this.
void SendToWindowThread(const std::function<void()>& task);

}  // namespace platform::ui
