// Linked into curvalo_fit._core only when it carries its own copy of the C++
// runtime: std::thread and condition_variable::wait_for in that copy call
// pthread_create and pthread_join, which glibc 2.34 moved into libc under a
// new version, and pthread_cond_clockwait, new in glibc 2.30. A
// manylinux2014 wheel may need nothing newer than glibc 2.17, so the link
// wraps the three (-Wl,--wrap): create and join go to their first versions,
// which every glibc since then has, and the clock wait becomes a wait on the
// realtime clock for the same remaining time (the core's waits are polls of
// a few milliseconds, for which a step of the wall clock only delays or
// hastens one poll). The version script keeps all of it local.
#include <pthread.h>
#include <time.h>

#if defined(__x86_64__)
#define CURVALO_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define CURVALO_GLIBC_BASE "GLIBC_2.17"
#else
#error "the first glibc version of pthread_create on this architecture is not known"
#endif

extern "C" {

int curvalo_pthread_create_base(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int curvalo_pthread_join_base(pthread_t, void**);
__asm__(".symver curvalo_pthread_create_base, pthread_create@" CURVALO_GLIBC_BASE);
__asm__(".symver curvalo_pthread_join_base, pthread_join@" CURVALO_GLIBC_BASE);

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*start)(void*), void* argument) {
  return curvalo_pthread_create_base(thread, attributes, start, argument);
}

int __wrap_pthread_join(pthread_t thread, void** result) {
  return curvalo_pthread_join_base(thread, result);
}

int __wrap_pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                  clockid_t clock, const struct timespec* deadline) {
  if (clock == CLOCK_REALTIME) return pthread_cond_timedwait(condition, mutex, deadline);
  struct timespec now, wall;
  clock_gettime(clock, &now);
  clock_gettime(CLOCK_REALTIME, &wall);
  long long nanoseconds = (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * 1000000000LL +
                          (deadline->tv_nsec - now.tv_nsec);
  if (nanoseconds < 0) nanoseconds = 0;
  nanoseconds += wall.tv_nsec;
  struct timespec realtime_deadline;
  realtime_deadline.tv_sec = wall.tv_sec + static_cast<time_t>(nanoseconds / 1000000000LL);
  realtime_deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
  return pthread_cond_timedwait(condition, mutex, &realtime_deadline);
}

}  // extern "C"
