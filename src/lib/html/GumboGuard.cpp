/*
 * Runs one gumbo parse so that a time limit, a memory limit or a failed gumbo assert ends it with
 * a reason. parse_contained patches gumbo's assert import once per process, then hands a
 * ParseContext to run_parse, which sets the jump target and calls gumbo. The allocator callbacks
 * get that context as userdata, while the assert fence finds it through the thread-local
 * t_current. A fence that trips writes the reason before it jumps, and parse_contained copies it
 * out when the output is null. Blocks not released by then stay in the arena until the result's
 * arena is destroyed.
 */
#include "lib/html/GumboGuard.h"

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace vx::html {

ParseArena::ParseArena(size_t maxLiveBytes) : m_max(maxLiveBytes) {}

ParseArena::~ParseArena() {
    // The list is a ring closed by m_head, so the walk ends on coming back to it. next is read
    // before the free takes the block away.
    for (Block* b = m_head.next; b != &m_head;) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
}

void* ParseArena::allocate(size_t size) {
    // Testing size first keeps m_max - size from wrapping. With a limit of 100 and 60 live, 40
    // more passes (60 > 60 is false) and 41 is refused (60 > 59). Block headers are not counted.
    if (size > m_max || m_live > m_max - size)
        return nullptr;
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!b)
        return nullptr;
    b->size = size;
    b->prev = &m_head;
    b->next = m_head.next;
    m_head.next->prev = b;
    m_head.next = b;
    m_live += size;
    // Block's alignment makes its size a multiple of that of max_align_t, so the bytes after the
    // header are aligned too. release steps back by the same one Block.
    return b + 1;
}

void ParseArena::release(void* p) {
    if (!p)
        return;
    Block* b = static_cast<Block*>(p) - 1;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    m_live -= b->size;
    std::free(b);
}

namespace {

struct ParseContext {
    ParseArena* arena = nullptr;
    std::chrono::steady_clock::time_point deadline;
    long long limitMs = 0;
    unsigned calls = 0;
    std::jmp_buf jump;
    char reason[512] = {};
};

// Set just while run_parse is inside gumbo on this thread: the assert function gets no userdata,
// and the jump buffer is valid only as long as run_parse's frame lives.
thread_local ParseContext* t_current = nullptr;

[[noreturn]] void stop_parse(ParseContext* c) {
    std::longjmp(c->jump, 1);
}

void* fenced_allocate(void* userdata, size_t size) {
    auto* c = static_cast<ParseContext*>(userdata);
    // Reading the clock on calls 64, 128 and so on keeps the check cheap; a passed deadline is
    // noticed at such an allocation, not in between.
    if ((++c->calls & 63) == 0 && std::chrono::steady_clock::now() > c->deadline) {
        std::snprintf(c->reason, sizeof c->reason, "took longer than %lld ms to parse", c->limitMs);
        stop_parse(c);
    }
    void* p = c->arena->allocate(size);
    if (!p) {
        // live_bytes leaves out the refused block and the division rounds down, hence the + 1:
        // 255.5 MB live is reported as 256 MB.
        std::snprintf(c->reason, sizeof c->reason, "needs more than %zu MB of memory to parse",
                      c->arena->live_bytes() / (1024 * 1024) + 1);
        stop_parse(c);
    }
    return p;
}

void fenced_release(void* userdata, void* p) {
    static_cast<ParseContext*>(userdata)->arena->release(p);
}

using AssertFail = void (*)(const char*, const char*, unsigned int, const char*);

// What gumbo's slot held before ours: the C library's function (or the resolver stub that leads to
// it), or the fence of another copy of this library in the same process.
std::atomic<AssertFail> g_previousAssert{nullptr};

void fenced_assert_fail(const char* assertion, const char* file, unsigned int line, const char* function) {
    if (ParseContext* c = t_current) {
        std::snprintf(c->reason, sizeof c->reason, "stopped the parser (its check %s:%u: %s failed)", file,
                      line, assertion);
        stop_parse(c);
    }
    if (AssertFail previous = g_previousAssert.load())
        previous(assertion, file, line, function);
    // Reached with no earlier handler recorded, or if that one returned: code after a failed
    // assert must not go on.
    std::abort();
}

// Points libgumbo's import of __assert_fail (its PLT slot) at the fence; nothing else in the
// process changes. Returns 1 once gumbo was seen.
int fence_gumbo_asserts(dl_phdr_info* info, size_t, void*) {
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libgumbo.so"))
        return 0;
    const ElfW(Addr) base = info->dlpi_addr;
    const ElfW(Dyn)* dyn = nullptr;
    ElfW(Addr) relroStart = 0, relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_DYNAMIC)
            dyn = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
        else if (ph.p_type == PT_GNU_RELRO) {
            relroStart = base + ph.p_vaddr;
            relroEnd = relroStart + ph.p_memsz;
        }
    }
    if (!dyn)
        return 1;
    // The loader has already added the load address to these (glibc on x86-64); a file offset
    // below the base would not have it yet.
    auto addr = [base](ElfW(Addr) a) { return a < base ? a + base : a; };
    const ElfW(Sym)* symtab = nullptr;
    const char* strtab = nullptr;
    // Index 0 is for the PLT relocations, index 1 for the general ones, as the import may sit in
    // either table. The sizes are in bytes.
    const ElfW(Rela) * rels[2] = {nullptr, nullptr};
    size_t relSizes[2] = {0, 0};
    for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            symtab = reinterpret_cast<const ElfW(Sym)*>(addr(d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            strtab = reinterpret_cast<const char*>(addr(d->d_un.d_ptr));
            break;
        case DT_JMPREL:
            rels[0] = reinterpret_cast<const ElfW(Rela)*>(addr(d->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            relSizes[0] = d->d_un.d_val;
            break;
        case DT_RELA:
            rels[1] = reinterpret_cast<const ElfW(Rela)*>(addr(d->d_un.d_ptr));
            break;
        case DT_RELASZ:
            relSizes[1] = d->d_un.d_val;
            break;
        default:
            break;
        }
    }
    if (!symtab || !strtab)
        return 1;
    for (int k = 0; k < 2; ++k) {
        for (size_t i = 0; rels[k] && i < relSizes[k] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& r = rels[k][i];
            const size_t sym = ELF64_R_SYM(r.r_info);
            // Symbol 0 marks a relocation without a symbol, so there is no name to compare.
            if (sym == 0 || std::strcmp(strtab + symtab[sym].st_name, "__assert_fail") != 0)
                continue;
            auto* slot = reinterpret_cast<void**>(base + r.r_offset);
            const auto where = reinterpret_cast<ElfW(Addr)>(slot);
            const bool readOnly = where >= relroStart && where < relroEnd;
            const long page = sysconf(_SC_PAGESIZE);
            // mprotect wants a page-aligned address: with 4096-byte pages, a slot at 0x5fd8 gives
            // 0x5000.
            void* pageStart = reinterpret_cast<void*>(where & ~static_cast<ElfW(Addr)>(page - 1));
            if (readOnly && mprotect(pageStart, static_cast<size_t>(page), PROT_READ | PROT_WRITE) != 0)
                return 1;
            void* ours = reinterpret_cast<void*>(&fenced_assert_fail);
            void* before = __atomic_exchange_n(slot, ours, __ATOMIC_SEQ_CST);
            // Recording our own fence as the previous handler would make it call itself without
            // end.
            if (before != ours)
                g_previousAssert.store(reinterpret_cast<AssertFail>(before));
            if (readOnly)
                mprotect(pageStart, static_cast<size_t>(page), PROT_READ);
            return 1;
        }
    }
    return 1;
}

// Kept apart so that no object with a destructor shares a frame with the jump's target.
GumboOutput* run_parse(ParseContext* c, const GumboOptions* options, const char* data, size_t size) {
    // setjmp gives 0 on the direct call and 1 after stop_parse. t_current is set after it, so that
    // an assert cannot jump through an unfilled buffer.
    if (setjmp(c->jump) != 0) {
        t_current = nullptr;
        return nullptr;
    }
    t_current = c;
    GumboOutput* out = gumbo_parse_with_options(options, data, size);
    t_current = nullptr;
    return out;
}

} // namespace

ContainedParse parse_contained(const GumboOptions& base, const char* data, size_t size,
                               std::chrono::milliseconds timeLimit, size_t maxBytes) {
    static std::once_flag fenced;
    std::call_once(fenced, [] { dl_iterate_phdr(&fence_gumbo_asserts, nullptr); });
    ContainedParse result;
    result.arena = std::make_unique<ParseArena>(maxBytes);
    ParseContext c;
    c.arena = result.arena.get();
    c.limitMs = static_cast<long long>(timeLimit.count());
    c.deadline = std::chrono::steady_clock::now() + timeLimit;
    GumboOptions options = base;
    options.allocator = &fenced_allocate;
    options.deallocator = &fenced_release;
    // c and options end with this call, so the tree must later be freed through the arena, not by
    // a gumbo call using these options.
    options.userdata = &c;
    result.output = run_parse(&c, &options, data, size);
    if (!result.output)
        result.failure = c.reason[0] ? c.reason : "stopped the parser";
    return result;
}

} // namespace vx::html
