/*
 * Starts the desktop console and returns its exit status.
 */
#include "desktop/desktop_main.hpp"

int main() { return zelvo::desktop::run_desktop_main(); }
