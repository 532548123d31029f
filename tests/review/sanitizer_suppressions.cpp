// Fontconfig's caches and the plotting library's driver loader live for the
// process: under LeakSanitizer none of it is ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libltdl.so\n"; }
