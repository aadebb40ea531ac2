// Sanitizer settings built into every program of a sanitizer build, so that
// the program under test reports the same way whoever starts it.
extern "C" {

const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0:detect_odr_violation=0";
}

const char* __lsan_default_options()
{
    return "suppressions=" SANITIZER_SUPPRESSIONS_DIR "/lsan.supp:print_suppressions=0";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" SANITIZER_SUPPRESSIONS_DIR
           "/ubsan.supp";
}
}

// Libraries stay loaded until the process ends. Mesa unloads its driver as
// the display closes, and LeakSanitizer would then find what the driver
// keeps in its globals for the process's lifetime unreferenced, in a
// library it can no longer name, so that no suppression could say whose it
// is and a library's keepings would read as the program's leak.
extern "C" int dlclose(void*)
{
    return 0;
}
