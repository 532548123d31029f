// Fontconfig's caches and the plotting library's driver loader live for the
// process, and the text layout the plotting library uses reads fontconfig
// from a thread of its own: under the sanitizers none of it is ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libltdl.so\n"; }
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }
