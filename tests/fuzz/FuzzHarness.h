#pragma once
// A small deterministic fuzzing harness: each driver feeds one reader of outside data with
// mutated copies of seed inputs (files of the source tree and inputs made in code), a number of
// cases from a seed (fresh each run and printed; a given seed repeats the same inputs), so a
// failure can be replayed. The cases run in a child process with a memory cap. No coverage feedback: the
// mutations know the readers' syntax through a dictionary and, where they need it, a structure-aware mutation
// of the driver's own.
//
//   VX_FUZZ_CASES   number of cases (the driver's default otherwise)
//   VX_FUZZ_SEED    the first case's seed (a fresh one otherwise, printed); case k uses seed + k
//   VX_FUZZ_OUT     folder for the input of a failed case (the working folder otherwise)
//   VX_FUZZ_MEMORY_MB  the cases' memory cap (2048 otherwise)
//
// A case fails when the reader crashes (a signal, a sanitizer report), runs longer than the
// per-case limit, or the driver's check throws; the harness then prints the case's seed, writes
// the input to a file and prints its first bytes in hex. `driver FILE...` runs the given inputs
// once each (a failed case replayed); `driver --seed N` runs one case of that seed.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxfuzz {

using Rng = std::mt19937_64;

// What a driver's check throws when the reader did something wrong (not a documented refusal).
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Byte-level mutations with a dictionary of tokens of the reader's syntax.
class Mutator {
public:
    Mutator(std::vector<QByteArray> dictionary, int maxSize);
    // One to eight mutations of input; `other` is another seed to splice from.
    QByteArray mutate(QByteArray input, const QByteArray& other, Rng& rng) const;
    // A single mutation.
    void mutateOnce(QByteArray& data, const QByteArray& other, Rng& rng) const;
    int maxSize() const { return m_maxSize; }

private:
    std::vector<QByteArray> m_dictionary;
    int m_maxSize;
};

struct Driver {
    const char* name;
    int defaultCases = 1000;
    int maxInputBytes = 64 * 1024;
    int caseSeconds = 20; // a case running longer than this is a hang
    std::vector<QByteArray> dictionary;
    // Seeds made in code (valid inputs the files do not cover); called once.
    std::function<std::vector<QByteArray>()> builtinSeeds;
    // The application object of the cases' process; empty: a QCoreApplication. A driver whose
    // reader shows boxes or windows makes a QApplication (offscreen under CTest).
    std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)> application;
    // Called once before the cases (servers, objects the cases share); may be empty.
    std::function<void()> setUp;
    // Makes a case's input from a seed; empty: the Mutator alone.
    std::function<QByteArray(const QByteArray& seed, const QByteArray& other, Rng&, const Mutator&)> mutate;
    // One case: refusals the reader documents are caught inside; anything else is a failure.
    std::function<void(const QByteArray& input)> run;
    // Called once after the cases (a last check); may be empty.
    std::function<void()> tearDown;
    // That the reader still serves a valid request (a server's liveness): run after every
    // `checkEvery`-th case that passed and once more after the last case, before tearDown; a
    // throw is a failure of the case it follows. May be empty.
    std::function<void()> check;
    int checkEvery = 64;
};

// Seed files: every file of the listed files and folders (folders searched recursively).
std::vector<QByteArray> readSeeds(const QStringList& paths, qint64 maxBytes);

// A client connection to 127.0.0.1:port (Failure when nothing listens there).
int connectLocal(int port);
// Sends the request to 127.0.0.1:port in up to three pieces (cut where `split` says), ends the
// sending side and reads until the server closes. A server that neither answers nor closes
// within waitMs is a Failure.
QByteArray exchangeLocal(int port, const QByteArray& request, std::uint64_t split, int waitMs);

// Clients kept open across cases beside each case's own (slow or idle ones): now and then one more
// (at most `max`), and one byte more from each of them per case.
class SlowClients {
public:
    ~SlowClients();
    // Opens one more client to 127.0.0.1:port that sends `start` (not when `max` are open).
    void add(int port, const QByteArray& start, std::size_t max = 40);
    // One byte more from each open client.
    void tick() const;

private:
    std::vector<int> m_fds;
};

// The driver of this program (each driver file defines it); the harness supplies main(), or the
// libFuzzer entry points in a libFuzzer build.
Driver makeDriver();

// Runs the driver as the harness's main program (in the child process).
int runDriver(const Driver& driver, int argc, char** argv);
// The parent: runs the cases in a child process with a memory cap, restarts it after the case of
// a crash, and reports every finding; answers 0 when there was none.
int supervise(int argc, char** argv);

} // namespace vxfuzz
