// SDL's X11 driver, with libX11, xcb and D-Bus behind it, keeps what it sets
// up for the life of the process, some of it from threads of its own; under
// LeakSanitizer none of it is ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libGLX\nleak:swrast_dri."
           "so\n";
}
