// SDL's X11 video driver, with libX11, xcb and D-Bus behind it, keeps what it
// sets up for the life of the process; under LeakSanitizer none of it is ours.
// Full unwinding lets each such leak's stack reach the library that made it.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libGLX\nleak:swrast_dri.so\n";
}
