// Linked into the extension only when it carries its own copy of the C++
// runtime. Built against glibc 2.38 or newer, libstdc++'s emergency
// exception pool reads its size from GLIBCXX_TUNABLES with strtoul, which
// those headers bind to __isoc23_strtoul (new in glibc 2.38: C23 adds "0b"
// prefixes for bases 0 and 2); a manylinux2014 wheel may need nothing newer
// than glibc 2.17. The pool parses in base 10, where both read alike, so
// this local definition hands the call to the older strtoul. The version
// script keeps it local; built against an older glibc, nothing refers to it
// and the linker drops it.
namespace {
// Declared here by its symbol name, not through <cstdlib>, whose newer
// headers would bind it back to __isoc23_strtoul.
extern "C" unsigned long c17_strtoul(const char* text, char** end, int base) __asm__("strtoul");
}  // namespace

extern "C" unsigned long __isoc23_strtoul(const char* text, char** end, int base) {
  return c17_strtoul(text, end, base);
}
