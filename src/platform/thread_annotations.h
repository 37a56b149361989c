// Which lock guards which field, said to the compiler: clang's thread-safety analysis (-Wthread-safety, on in
// every clang build of this project) then rejects a read or write of a guarded field without its lock. Other
// compilers see nothing.
#pragma once

#if defined(__clang__)
#define WW_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define WW_THREAD_ANNOTATION(x)
#endif

#define WW_CAPABILITY(name) WW_THREAD_ANNOTATION(capability(name))
#define WW_SCOPED_CAPABILITY WW_THREAD_ANNOTATION(scoped_lockable)
#define WW_GUARDED_BY(lock) WW_THREAD_ANNOTATION(guarded_by(lock))
#define WW_REQUIRES(...) WW_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define WW_EXCLUDES(...) WW_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define WW_ACQUIRE(...) WW_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define WW_RELEASE(...) WW_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
