// Linked into the test programs of the sanitizer build only. The sanitizer runtimes ask for these
// before main, so the settings hold wherever the programs run: under CTest, when CTest lists their
// tests at build time, and by hand.

extern "C" {

// Undefined behaviour stops the program (it is also built not to recover) and says where it was.
const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks inside third-party libraries that the project cannot free are listed in this file, with
// the reason for each.
const char* __lsan_default_options()
{
    return "suppressions=" MORVALEN_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

} // extern "C"
