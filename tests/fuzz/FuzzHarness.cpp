/*
 * Runs a fuzz driver over seed inputs and mutated cases in a child process, while the parent
 * watches it and goes on after a crash. main() enters supervise(), which starts the same program
 * again; that child enters runDriver() and reports through a pipe which case is about to run. Each
 * mutated case is built from its own seed number, so it can be repeated alone. The running case is
 * kept in g_current, from which signal handlers write their report. With VX_LIBFUZZER defined,
 * libFuzzer calls the same driver instead. Drivers that test a local server also find socket
 * helpers here.
 */
#include "fuzz/FuzzHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Sanitizers call this before they end the process on a report (weak: absent in plain builds).
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace vxfuzz {

namespace {

// The case being run, for the crash reporter (which may only use what is prepared here).
struct Current {
    const char* driver = "";
    unsigned long long seed = 0;
    // Points at the caller's bytes without owning them, so the input has to live as long as
    // `active` is set.
    const QByteArray* input = nullptr;
    // Filled in before the case starts, because building a path inside a signal handler could
    // allocate memory.
    char path[4096] = {0};
    // Set once the other fields are ready and cleared by the first report. A failure that leads to
    // a second signal is thus reported once.
    bool active = false;
};
Current g_current;
// Marks a seed input by its address. runOne() compares its argument with this pointer to tell an
// unchanged seed from a mutated case.
const QByteArray* g_seedPhaseInput = nullptr;

// Goes on after a partial write until all bytes are out, and gives up silently on an error. It
// uses nothing but write(2), so signal handlers can call it.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= std::size_t(n);
    }
}

void writeText(const char* s) {
    writeAll(2, s, std::strlen(s));
}

// Async-signal-safe: number and hex formatting by hand, the input written with write(2).
void reportCurrent(const char* what) {
    if (!g_current.active)
        return;
    // Cleared before anything is written, so a crash during the report does not start a second
    // one.
    g_current.active = false;
    char num[32];
    int n = 0;
    unsigned long long v = g_current.seed;
    char rev[32];
    // Digits come out lowest first and are turned round below: 120 is collected as "021". The
    // do-while makes 0 print as "0", and the bound of 31 leaves room for the terminating zero.
    do {
        rev[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 31);
    for (int i = 0; i < n; ++i)
        num[i] = rev[n - 1 - i];
    num[n] = 0;
    writeText("\n");
    writeText(g_current.driver);
    writeText(": FAILED (");
    writeText(what);
    writeText(") in the case of seed ");
    writeText(num);
    writeText("\n");
    if (g_current.input) {
        const int fd = ::open(g_current.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // If the file cannot be created, the hex dump below still shows the start of the input.
        if (fd >= 0) {
            writeAll(fd, g_current.input->constData(), std::size_t(g_current.input->size()));
            ::close(fd);
            writeText("input written to ");
            writeText(g_current.path);
            writeText("\n");
        }
        writeText("input (hex, first 512 bytes): ");
        static const char digits[] = "0123456789abcdef";
        const int shown = std::min(512, int(g_current.input->size()));
        for (int i = 0; i < shown; ++i) {
            // The byte is made unsigned first: a negative char would give a negative index into
            // the digits. 0xAF then gives 'a' and 'f'.
            const unsigned char c = static_cast<unsigned char>(g_current.input->at(i));
            const char pair[2] = {digits[c >> 4], digits[c & 15]};
            writeAll(2, pair, 2);
        }
        writeText("\nreplay: ");
        writeText(g_current.driver);
        writeText(" --seed ");
        writeText(num);
        writeText("   or: ");
        writeText(g_current.driver);
        writeText(" ");
        writeText(g_current.path);
        writeText("\n");
    }
}

void onSanitizerDeath() {
    reportCurrent("sanitizer report above");
}

// The names of the signals handled (strsignal may take the allocator's lock, which a crash inside
// the allocator holds: the report would never come).
const char* signalName(int sig) {
    switch (sig) {
    case SIGALRM:
        return "the case ran past its time limit";
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return "Floating point exception";
    case SIGABRT:
        return "Aborted";
    default:
        return "a signal";
    }
}

// Reports, then restores the default action and raises the signal again, so the process really
// ends by it and the parent can name it. A timeout is turned into SIGABRT; that enters this
// handler once more, finds nothing left to report and ends the process.
void onSignal(int sig) {
    reportCurrent(signalName(sig));
    std::signal(sig, SIG_DFL);
    if (sig == SIGALRM)
        sig = SIGABRT;
    ::raise(sig);
}

void installHandlers() {
    // A stack overflow leaves no room on the normal stack for a handler, so the handlers run on
    // this one. It is static because it must stay valid after this function returns.
    static char altStack[1 << 16];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
        ::sigaction(sig, &sa, nullptr);
    // The symbol is weak and therefore null in a build without sanitizers, where calling it would
    // crash.
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(onSanitizerDeath);
}

// Integer limits and their neighbours, such as 2147483647 and 2147483648 for signed 32 bits,
// together with forms that number parsers may treat differently. They are kept as text because
// they are inserted into the input as bytes.
const std::vector<QByteArray>& interestingNumbers() {
    static const std::vector<QByteArray> n{
        "0",          "-1",         "1",           "65535",      "65536",
        "2147483647", "2147483648", "-2147483648", "4294967295", "4294967296",
        "1048576",    "1048577",    "16384",       "16385",      "99999999999999999999",
        "1e308",      "-0",         "NaN",         "0x7fffffff"};
    return n;
}

// The fallback is used when the variable is unset and also when it is not entirely a number, as
// with "12x".
qint64 envNumber(const char* name, qint64 fallback) {
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? v : fallback;
}

} // namespace

Mutator::Mutator(std::vector<QByteArray> dictionary, int maxSize)
    : m_dictionary(std::move(dictionary)), m_maxSize(maxSize) {}

// Makes one of ten equally likely changes to `d`. All randomness comes from `rng`, so adding,
// removing or reordering draws changes which input a given seed stands for.
void Mutator::mutateOnce(QByteArray& d, const QByteArray& other, Rng& rng) const {
    // Gives a value from 0 to n - 1. For n of 0 or less it gives 0, which avoids a division by
    // zero on empty input.
    auto below = [&](qint64 n) { return n <= 0 ? 0 : int(rng() % quint64(n)); };
    // Takes a dictionary entry in three of four cases and a number otherwise; with an empty
    // dictionary it is a number each time.
    auto token = [&]() -> QByteArray {
        if (!m_dictionary.empty() && rng() % 4 != 0)
            return m_dictionary[std::size_t(below(qint64(m_dictionary.size())))];
        return interestingNumbers()[std::size_t(below(qint64(interestingNumbers().size())))];
    };
    const int size = int(d.size());
    switch (rng() % 10) {
    case 0: // flip a bit
        if (size > 0) {
            const int at = below(size);
            d[at] = char(d[at] ^ (1 << (rng() % 8)));
        }
        break;
    case 1: // a random byte
        if (size > 0)
            d[below(size)] = char(rng());
        break;
    case 2: { // random bytes in
        QByteArray bytes;
        for (int i = 1 + below(8); i > 0; --i)
            bytes += char(rng());
        d.insert(below(size + 1), bytes);
        break;
    }
    case 3: // a range out
        if (size > 0) {
            const int at = below(size);
            // The length is limited to what follows `at`: with size 10 and `at` 7, one to three
            // bytes are removed.
            d.remove(at, 1 + below(std::min(64, size - at)));
        }
        break;
    case 4: // a range copied elsewhere
        if (size > 0) {
            const int at = below(size), len = 1 + below(std::min(256, size - at));
            d.insert(below(size + 1), d.mid(at, len));
        }
        break;
    case 5: // a token in
        d.insert(below(size + 1), token());
        break;
    case 6: { // a token over what is there
        const QByteArray t = token();
        // May equal the size. Nothing is overwritten then and the token is appended.
        const int at = below(size + 1);
        d.replace(at, std::min(int(t.size()), size - at), t);
        break;
    }
    case 7: // spliced with another seed
        if (!other.isEmpty()) {
            const int at = below(size + 1), from = below(other.size());
            // Keeps the start of `d`, drops the rest and continues with at most 4096 bytes of the
            // other seed.
            d = d.left(at) + other.mid(from, 1 + below(std::min(4096, int(other.size()) - from)));
        }
        break;
    case 8: // a range repeated: nesting, long texts, many elements
        if (size > 0) {
            const int at = below(size), len = 1 + below(std::min(32, size - at));
            const QByteArray chunk = d.mid(at, len);
            // Up to 32 bytes repeated up to 256 times, so one step adds at most 8192 bytes.
            d.insert(at, chunk.repeated(1 + below(256)));
        }
        break;
    default: { // a number where a number was
        // Widens the chosen place to the whole run of digits around it: in "a1234b" with `at` 3,
        // the range becomes 1 to 5 and all of 1234 is replaced. Where there is no digit, the
        // number is inserted.
        int at = below(size), end = at;
        while (at > 0 && std::isdigit(static_cast<unsigned char>(d[at - 1])))
            --at;
        while (end < size && std::isdigit(static_cast<unsigned char>(d[end])))
            ++end;
        const QByteArray n = interestingNumbers()[std::size_t(below(qint64(interestingNumbers().size())))];
        d.replace(at, end - at, n);
        break;
    }
    }
    // Cut after each step, so repeated growth within one case stays bounded.
    if (d.size() > m_maxSize)
        d.truncate(m_maxSize);
}

// Works on its own copy of the input and applies one to eight changes, each to the result of the
// one before.
QByteArray Mutator::mutate(QByteArray input, const QByteArray& other, Rng& rng) const {
    for (int i = 1 + int(rng() % 8); i > 0; --i)
        mutateOnce(input, other, rng);
    return input;
}

// Directories are read with their subdirectories. Paths that do not exist, files above the limit
// and files that cannot be opened are left out without a message. The order counts because
// runDriver() picks seeds by index: another order, or one more file, gives other inputs for the
// same seed number.
std::vector<QByteArray> readSeeds(const QStringList& paths, qint64 maxBytes) {
    std::vector<QByteArray> out;
    QStringList files;
    for (const QString& p : paths) {
        if (QFileInfo(p).isDir()) {
            QDirIterator it(p, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        } else if (QFileInfo(p).isFile()) {
            files << p;
        }
    }
    files.sort(); // the same order on every machine
    for (const QString& f : std::as_const(files)) {
        QFile file(f);
        if (file.size() <= maxBytes && file.open(QIODevice::ReadOnly))
            out.push_back(file.readAll());
    }
    return out;
}

// Runs in the child. The application object comes first, as setUp may need it. After that there
// are three ways through: replaying files, one case with --seed, or the full run of seed inputs
// and mutated cases. The first failure ends the process with 1, and supervise() decides how to go
// on.
int runDriver(const Driver& driver, int argc, char** argv) {
    const std::unique_ptr<QCoreApplication> app =
        driver.application ? driver.application(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    installHandlers();
    const Mutator mutator(driver.dictionary, driver.maxInputBytes);
    const QString outDir =
        qEnvironmentVariableIsSet("VX_FUZZ_OUT") ? qEnvironmentVariable("VX_FUZZ_OUT") : QDir::currentPath();
    if (driver.setUp)
        driver.setUp();

    QStringList files;
    // Negative means that no --seed was given.
    qint64 single = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            single = std::strtoll(argv[++i], nullptr, 10);
        else
            files << QString::fromLocal8Bit(argv[i]);
    }
    // The supervising parent learns which case runs (0: a seed input), to go on after a crash.
    const int progress = qEnvironmentVariableIsSet("VX_FUZZ_PROGRESS_FD")
                             ? qEnvironmentVariableIntValue("VX_FUZZ_PROGRESS_FD")
                             : -1;
    qint64 passed = 0; // cases that passed in this process, for the periodic check
    auto runOne = [&](const QByteArray& input, unsigned long long seed) {
        if (progress >= 0) {
            // Tag 0 stands for a seed input, so case numbers are shifted by one: the case of seed
            // 0 is sent as 1.
            const unsigned long long tag = &input == g_seedPhaseInput ? 0 : seed + 1;
            // Sent before the case starts, so the parent knows which one it was even if the
            // process dies at once.
            writeAll(progress, reinterpret_cast<const char*>(&tag), sizeof tag);
        }
        g_current.driver = driver.name;
        g_current.seed = seed;
        g_current.input = &input;
        std::snprintf(g_current.path, sizeof g_current.path, "%s/%s-failed-%llu.bin",
                      outDir.toLocal8Bit().constData(), driver.name, seed);
        g_current.active = true;
        ::alarm(unsigned(driver.caseSeconds));
        try {
            driver.run(input);
            // With checkEvery at 100, the check runs after the cases 100, 200 and so on. It counts
            // as part of the case that triggered it and falls under the same time limit.
            if (driver.check && ++passed % driver.checkEvery == 0)
                driver.check();
        } catch (const std::exception& e) {
            ::alarm(0);
            std::fprintf(stderr, "%s: %s\n", driver.name, e.what());
            reportCurrent("the check failed");
            return false;
        } catch (...) {
            ::alarm(0);
            reportCurrent("an unknown exception");
            return false;
        }
        ::alarm(0);
        g_current.active = false;
        return true;
    };

    // Replaying inputs given as files.
    if (!files.isEmpty() && single < 0) {
        for (const QByteArray& input : readSeeds(files, qint64(1) << 32))
            if (!runOne(input, 0))
                return 1;
        std::fprintf(stderr, "%s: %d inputs, no failure\n", driver.name, int(files.size()));
        return 0;
    }

    std::vector<QByteArray> seeds = readSeeds(
        QString::fromUtf8(VX_FUZZ_SEEDS).split(QLatin1Char(';'), Qt::SkipEmptyParts), qint64(16) << 20);
    if (driver.builtinSeeds)
        for (QByteArray& s : driver.builtinSeeds())
            seeds.push_back(std::move(s));
    // At least one seed is needed, since the picks below take a remainder by the number of seeds.
    if (seeds.empty())
        seeds.push_back(QByteArray());
    const unsigned long long first =
        single >= 0 ? (unsigned long long)single : (unsigned long long)envNumber("VX_FUZZ_SEED", 1);
    const qint64 cases = single >= 0 ? 1 : envNumber("VX_FUZZ_CASES", driver.defaultCases);
    QElapsedTimer timer;
    timer.start();
    // The seeds themselves first (a full run only), then mutated cases.
    if (single < 0 && qEnvironmentVariable("VX_FUZZ_SEED_INPUTS", QStringLiteral("1")) != QLatin1String("0"))
        for (const QByteArray& s : seeds) {
            // Set for each seed just before it runs and cleared after the loop, so that the
            // mutated cases send their own numbers.
            g_seedPhaseInput = &s;
            if (!runOne(s, 0))
                return 1;
        }
    g_seedPhaseInput = nullptr;
    for (qint64 k = 0; k < cases; ++k) {
        const unsigned long long seed = first + (unsigned long long)k;
        // A new generator per case makes a case independent of those before it: the sixth case of
        // a run from seed 100 is the same as --seed 105, given the same seeds and dictionary.
        Rng rng(seed);
        const QByteArray& base = seeds[std::size_t(rng() % seeds.size())];
        const QByteArray& other = seeds[std::size_t(rng() % seeds.size())];
        const QByteArray input =
            driver.mutate ? driver.mutate(base, other, rng, mutator) : mutator.mutate(base, other, rng);
        if (!runOne(input, seed))
            return 1;
    }
    if (driver.check || driver.tearDown) {
        try {
            // Covers the cases since the last periodic check, and runs before tearDown takes away
            // what it looks at.
            if (driver.check)
                driver.check();
            if (driver.tearDown)
                driver.tearDown();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: FAILED after the cases: %s\n", driver.name, e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "%s: %lld cases from seed %llu (%d seed inputs) in %.1f s, no failure\n",
                 driver.name, cases, first, int(seeds.size()), timer.elapsed() / 1000.0);
    return 0;
}

// Returns an open socket that the caller must close. On failure it closes the socket itself and
// throws.
int connectLocal(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw Failure("cannot connect to the server on port " + std::to_string(port));
    }
    return fd;
}

QByteArray exchangeLocal(int port, const QByteArray& request, std::uint64_t split, int waitMs) {
    const int fd = connectLocal(port);
    // Two cut points from different bits of `split`, each between 0 and the full size. For 10
    // bytes and cuts at 7 and 3, the pieces have 3, 4 and 3 bytes, so the server may see a request
    // broken at any place.
    const int cuts[2] = {request.isEmpty() ? 0 : int(split % quint64(request.size() + 1)),
                         request.isEmpty() ? 0 : int((split >> 20) % quint64(request.size() + 1))};
    const int first = std::min(cuts[0], cuts[1]), second = std::max(cuts[0], cuts[1]);
    for (const QByteArray& piece :
         {request.left(first), request.mid(first, second - first), request.mid(second)})
        if (!piece.isEmpty())
            (void)::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    QByteArray reply;
    char buf[4096];
    for (;;) {
        // The wait applies to each read and not to the whole reply, so a server that keeps sending
        // can take longer in total.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) {
            ::close(fd);
            throw Failure("the server neither answered nor closed the connection");
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A closed or reset connection ends the reply, and what has arrived so far is returned. A
        // server may thus hang up on bad input without failing the case.
        if (n <= 0)
            break;
        reply.append(buf, int(n));
    }
    ::close(fd);
    return reply;
}

SlowClients::~SlowClients() {
    for (int fd : m_fds)
        ::close(fd);
}

// Opens a connection, sends the start of a request and leaves it open. Once `max` connections are
// held, the call does nothing.
void SlowClients::add(int port, const QByteArray& start, std::size_t max) {
    if (m_fds.size() >= max)
        return;
    const int fd = connectLocal(port);
    (void)::send(fd, start.constData(), size_t(start.size()), MSG_NOSIGNAL);
    m_fds.push_back(fd);
}

// Sends one more byte on each connection, so a request goes on without ending. MSG_DONTWAIT keeps
// a full send buffer from blocking the driver.
void SlowClients::tick() const {
    for (int fd : m_fds)
        (void)::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

namespace {

// The result lies between 1 and 10^12, so it is never 0.
unsigned long long freshSeed() {
    std::random_device rd;
    return ((static_cast<unsigned long long>(rd()) << 20) ^ rd()) % 1000000000000ULL + 1;
}

} // namespace

// Starts a child for the run and another after each failure, up to ten findings. `next`,
// `remaining` and `seedInputs` describe what is still to be done and reach the child through the
// environment. With arguments there is a single child and no going on.
int supervise(int argc, char** argv) {
    const Driver driver = makeDriver();
    const bool replay = argc > 1;
    const unsigned long long first = qEnvironmentVariableIsSet("VX_FUZZ_SEED")
                                         ? (unsigned long long)envNumber("VX_FUZZ_SEED", 1)
                                         : freshSeed();
    qint64 remaining = envNumber("VX_FUZZ_CASES", driver.defaultCases);
    const qint64 memoryMb = envNumber("VX_FUZZ_MEMORY_MB", 2048);
    if (!replay)
        std::fprintf(stderr,
                     "%s: first seed %llu (VX_FUZZ_SEED=%llu repeats this run), %lld cases, %lld MB\n",
                     driver.name, first, first, (long long)remaining, (long long)memoryMb);
    unsigned long long next = first;
    bool seedInputs = true;
    int findings = 0;
    while (findings < 10) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return 2;
        const pid_t pid = ::fork(); // the parent has started no thread
        if (pid == 0) {
            ::close(fds[0]);
            // The pipe itself closes on exec, so this copy is the one write end the new program
            // keeps. When that program ends, the parent's read loop sees the end of the pipe.
            const int out = ::dup(fds[1]); // without close-on-exec
#if defined(__SANITIZE_ADDRESS__)
            // AddressSanitizer reserves far more address space than it uses: cap the resident set.
            const std::string asan =
                std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                ":hard_rss_limit_mb=" + std::to_string(memoryMb);
            ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
#else
            // Megabytes are turned into bytes: 2048 becomes 2 GiB of address space.
            const rlimit cap{rlim_t(memoryMb) << 20, rlim_t(memoryMb) << 20};
            ::setrlimit(RLIMIT_AS, &cap);
#endif
            ::setenv("VX_FUZZ_CHILD", "1", 1);
            ::setenv("VX_FUZZ_PROGRESS_FD", std::to_string(out).c_str(), 1);
            ::setenv("VX_FUZZ_SEED", std::to_string(next).c_str(), 1);
            ::setenv("VX_FUZZ_CASES", std::to_string(remaining).c_str(), 1);
            ::setenv("VX_FUZZ_SEED_INPUTS", seedInputs ? "1" : "0", 1);
            ::execv("/proc/self/exe", argv);
            // Reached only when exec fails. _Exit() leaves without running the exit handlers
            // copied from the parent.
            std::_Exit(127);
        }
        ::close(fds[1]);
        if (pid < 0)
            return 2;
        // The start value of `last` means that no case was reported.
        unsigned long long tag = 0, last = ~0ULL;
        for (;;) {
            // Blocks until the child's write end is gone. The parent must have closed its own copy
            // before this, or the loop would not end.
            const ssize_t n = ::read(fds[0], &tag, sizeof tag);
            if (n <= 0)
                break;
            if (n == sizeof tag)
                last = tag;
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            break;
        ++findings;
        if (WIFSIGNALED(status))
            std::fprintf(stderr, "%s: the case's process ended by signal %d (%s)\n", driver.name,
                         WTERMSIG(status), strsignal(WTERMSIG(status)));
        // A child that ended before its first case would do the same again, so it is not
        // restarted.
        if (replay || last == ~0ULL)
            break;
        // Go on after the failed case: the next seed, or the mutated cases after a seed input.
        if (last == 0) {
            // The remaining seed inputs are skipped as well, and the mutated cases start with
            // their full count.
            seedInputs = false;
            continue;
        }
        const unsigned long long failed = last - 1;
        // With `next` 100, 50 cases left and a failure at seed 104, five cases are used up: 45
        // remain and the next child starts at 105.
        remaining -= qint64(failed - next + 1);
        next = failed + 1;
        seedInputs = false;
        if (remaining <= 0)
            break;
        std::fprintf(stderr, "%s: going on from seed %llu\n", driver.name, next);
    }
    if (findings)
        std::fprintf(stderr, "%s: %d finding(s) in the run from seed %llu\n", driver.name, findings, first);
    return findings ? 1 : 0;
}

} // namespace vxfuzz

#ifndef VX_LIBFUZZER

int main(int argc, char** argv) {
    // The cases run in a child process with a memory cap, so that a library's abort() is a finding
    // the run reports and goes on after.
    if (!std::getenv("VX_FUZZ_CHILD"))
        return vxfuzz::supervise(argc, argv);
    return vxfuzz::runDriver(vxfuzz::makeDriver(), argc, argv);
}

#else

// A libFuzzer build (long coverage-guided runs): libFuzzer owns main() and the mutations; a
// failed check aborts, so libFuzzer keeps the input.
namespace {
vxfuzz::Driver* g_driver = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_driver = new vxfuzz::Driver(vxfuzz::makeDriver());
    // Static, so it outlives this function and is there for setUp and for all inputs that follow.
    static const std::unique_ptr<QCoreApplication> app =
        g_driver->application ? g_driver->application(*argc, *argv)
                              : std::make_unique<QCoreApplication>(*argc, *argv);
    if (g_driver->setUp)
        g_driver->setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // Returning -1 tells libFuzzer not to add the input to its corpus.
    if (size > std::size_t(g_driver->maxInputBytes))
        return -1;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    static long long passed = 0;
    try {
        g_driver->run(input);
        if (g_driver->check && ++passed % g_driver->checkEvery == 0)
            g_driver->check();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: FAILED: %s\n", g_driver->name, e.what());
        std::abort();
    }
    return 0;
}

#endif
