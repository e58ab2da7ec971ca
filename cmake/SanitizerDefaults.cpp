// Defaults for the sanitizers, compiled into every program and test when sanitizers are on, so
// that a test run by hand, by ctest or as a child of another test behaves alike.

extern "C" {
// Leaks inside system libraries that the programs cannot free (font and display set-up).
const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libglib\n";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
}
