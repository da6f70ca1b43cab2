/*
 * Hands control to the watchdog and returns its exit code.
 */
#include "watchdog/LumaroApp.h"

int main() { return CLumaroApp().Run(); }
