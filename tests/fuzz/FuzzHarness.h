#pragma once
// A small deterministic fuzzing harness: each driver feeds one reader of outside data with
// mutated copies of seed inputs (files of the source tree and inputs made in code), a fixed
// number of cases from a fixed seed, so every run tries the same inputs and a failure can be
// replayed. No coverage feedback: the mutations know the readers' syntax through a dictionary
// and, where they need it, a structure-aware mutation of the driver's own.
//
//   VX_FUZZ_CASES   number of cases (the driver's default otherwise)
//   VX_FUZZ_SEED    the first case's seed (1 otherwise); case k uses seed + k
//   VX_FUZZ_OUT     folder for the input of a failed case (the working folder otherwise)
//
// A case fails when the reader crashes (a signal, a sanitizer report), runs longer than the
// per-case limit, or the driver's check throws; the harness then prints the case's seed, writes
// the input to a file and prints its first bytes in hex. `driver FILE...` runs the given inputs
// once each (a failed case replayed); `driver --seed N` runs one case of that seed.
#include <QByteArray>
#include <QString>

#include <functional>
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
    // Called once before the cases (servers, objects the cases share); may be empty.
    std::function<void()> setUp;
    // Makes a case's input from a seed; empty: the Mutator alone.
    std::function<QByteArray(const QByteArray& seed, const QByteArray& other, Rng&, const Mutator&)> mutate;
    // One case: refusals the reader documents are caught inside; anything else is a failure.
    std::function<void(const QByteArray& input)> run;
    // Called once after the cases (a last check); may be empty.
    std::function<void()> tearDown;
};

// Seed files: every file of the listed files and folders (folders searched recursively).
std::vector<QByteArray> readSeeds(const QStringList& paths, qint64 maxBytes);

// The driver of this program (each driver file defines it); the harness supplies main(), or the
// libFuzzer entry points in a libFuzzer build.
Driver makeDriver();

// Runs the driver as the harness's main program.
int runDriver(const Driver& driver, int argc, char** argv);

} // namespace vxfuzz
