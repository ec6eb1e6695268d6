#pragma once
// gumbo inside a fence (not part of the public interface). Debian builds gumbo with its assert()s
// on, and some markup trips them: the whole process would end. A parse here runs with an allocator
// of its own that owns every byte gumbo takes (a per-parse arena, freed in one go), and gumbo's
// import of __assert_fail (its slot in libgumbo's PLT, nowhere else) leads to a fence of ours that,
// inside a parse on the same thread, jumps back to the parse entry instead of aborting. The
// allocator enforces the parse's time and memory limits the same way. Outside a parse the fence
// hands over to the C library's __assert_fail, which reports and aborts.
//
// Nothing with a destructor lives between the jump's target and gumbo's frames, and gumbo (C) keeps
// no state outside the arena, so jumping out leaks nothing and leaves nothing half-done.
#include <gumbo.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace vx::html {

// Every allocation of one parse: a doubly linked list of blocks, so that freeing the arena frees
// what gumbo still holds (a tree, or whatever a parse that was stopped left behind).
class ParseArena {
public:
    explicit ParseArena(size_t maxLiveBytes);
    ~ParseArena();
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // nullptr when the block would take the arena over its limit.
    void* allocate(size_t size);
    void release(void* p);
    size_t live_bytes() const { return m_live; }

private:
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
        size_t size;
    };
    Block m_head{&m_head, &m_head, 0};
    size_t m_live = 0;
    size_t m_max;
};

struct ContainedParse {
    std::unique_ptr<ParseArena> arena; // owns output
    GumboOutput* output = nullptr;     // null when the parse failed
    std::string failure;               // why, when it failed
};

ContainedParse parse_contained(const GumboOptions& base, const char* data, size_t size,
                               std::chrono::milliseconds timeLimit, size_t maxBytes);

} // namespace vx::html
