// Linked into the extension only when it carries its own copy of the C++
// runtime. GCC 12's libstdc++ reads glibc's __libc_single_threaded (new in
// glibc 2.32) to skip atomic operations in a process with one thread; a
// manylinux2014 wheel may need nothing newer than glibc 2.17. This local
// definition satisfies those references at link time and always answers
// "more than one thread", which makes the runtime take the atomic path: the
// one that is right in every process. The version script keeps it local.
extern "C" {
char __libc_single_threaded = 0;
}
