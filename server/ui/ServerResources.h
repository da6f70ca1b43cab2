#pragma once
// The server program's pictures, registered with the window layer under the
// resource ids its windows name: bitmap 323 (the splash and About picture),
// icons 128 (the window) and 132 (the tray).

inline constexpr int kIdbSplash = 323;
// Where the pale band at the bottom of bitmap 323 begins: the splash writes
// its status line there; the About box, which has none, leaves it out.
inline constexpr int kSplashStatusBandTop = 199;
inline constexpr int kIdiMainIcon = 128;
inline constexpr int kIdiTrayIcon = 132;

// Idempotent; called by every window that loads one of them.
void RegisterServerResources();
