#pragma once
// Marks hand-overs through Qt's event queue for ThreadSanitizer. Qt's queues are guarded by
// futex-based mutexes inside libQt5Core, which is not built with ThreadSanitizer, so TSan does not
// see that what one thread posts happens before the receiving thread runs it. The sender releases
// on an address that travels with the call; the receiver acquires on it first. Outside a TSan
// build both are nothing.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define VX_TSAN_RELEASE(addr) __tsan_release(static_cast<void*>(addr))
#define VX_TSAN_ACQUIRE(addr) __tsan_acquire(static_cast<void*>(addr))
#else
#define VX_TSAN_RELEASE(addr) ((void)(addr))
#define VX_TSAN_ACQUIRE(addr) ((void)(addr))
#endif
