#pragma once
// The server's last resort: anything that escapes on any thread (an uncaught
// exception, a crash signal) ends the process at once with exit code 0, so the
// watchdog starts a fresh server. Nothing is shown and no file is written;
// one line goes to standard error for whoever watches it.

void InstallLastResortHandlers();
