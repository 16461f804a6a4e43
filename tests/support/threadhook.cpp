// Preloaded into qel-cli by tests of a system that refuses threads, as a
// container's thread limit does: pthread_create lets through as many
// threads as QEL_TEST_THREADS_ALLOWED says (none when it is not set) and
// then fails with EAGAIN, as the C library does when no thread can be had.
#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    static int allowed = [] {
        const char* number = std::getenv("QEL_TEST_THREADS_ALLOWED");
        return number ? std::atoi(number) : 0;
    }();
    if (__atomic_fetch_sub(&allowed, 1, __ATOMIC_SEQ_CST) <= 0)
        return EAGAIN;
    static const Create create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return create ? create(thread, attributes, start, argument) : EAGAIN;
}
