// Runs one fuzz target without libFuzzer, so every build exercises it: each
// input of its checked-in seed corpus, then a fixed series of mutations of
// them (the same inputs on every run). A target that crashes, trips a
// sanitizer or breaks one of its checks fails the test. HVX_FUZZ_RUNS
// overrides the number of mutations; HVX_FUZZ_LAST_INPUT names a file that
// holds each input while it runs, to keep the one that crashed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "build_paths.h"

// Drives one fuzz target's entry point from a gtest. readCorpus loads the seed files in sorted
// name order, each seed runs once, then a Mutator produces the mutated inputs from them. runOne
// writes each input to the last-input file before calling the target and asserts it returns 0. The
// Mutator keeps a reference to the corpus and caps every input at twice the largest seed, or 4096
// bytes if that is more.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Sorting fixes the order however the folder is listed; with the fixed generator seed this makes
// every run replay the same inputs.
std::vector<Bytes> readCorpus(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Bytes> corpus;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        // Reads the whole file as bytes; an empty file gives an empty input.
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

// The byte-level changes libFuzzer also makes: flips, interesting values,
// inserted and erased runs, copies, splices of two inputs.
class Mutator {
  public:
    // The corpus is held by reference and must outlive the mutator; it must not be empty, since
    // next and the splice take a modulo of its size.
    Mutator(const std::vector<Bytes>& corpus, std::size_t maxSize)
        : corpus_(corpus), maxSize_(maxSize) {}

    Bytes next() {
        Bytes input = corpus_[rng_() % corpus_.size()];
        // Each input gets from 1 to 4 changes.
        const int changes = 1 + int(rng_() % 4);
        for (int i = 0; i < changes; ++i) {
            mutate(input);
        }
        // Truncation keeps repeated insertions and splices from growing an input without bound.
        if (input.size() > maxSize_) {
            input.resize(maxSize_);
        }
        return input;
    }

  private:
    // A random index below the size, or 0 for an empty input; callers check for emptiness before
    // indexing with it.
    std::size_t at(const Bytes& b) { return b.empty() ? 0 : rng_() % b.size(); }

    void mutate(Bytes& b) {
        static constexpr std::uint8_t kInteresting[] = {0,    1,    2,    7,    8,    0x10, 0x3A,
                                                        0x7F, 0x80, 0xA7, 0xA8, 0xFE, 0xFF};
        switch (rng_() % 9) {
            case 0:
                if (!b.empty())
                    b[at(b)] ^= std::uint8_t(1u << (rng_() % 8));
                break;
            case 1:
                if (!b.empty())
                    b[at(b)] = std::uint8_t(rng_());
                break;
            case 2:
                if (!b.empty())
                    b[at(b)] = kInteresting[rng_() % std::size(kInteresting)];
                break;
            case 3: {  // a big-endian 16-bit boundary value
                static constexpr std::uint16_t kWords[] = {0,    1,    8,      600,    1024,
                                                           1400, 8986, 0x7FFF, 0x8000, 0xFFFF};
                if (b.size() >= 2) {
                    // p ranges over 0..size-2, so p + 1 stays inside the input.
                    const std::size_t p = rng_() % (b.size() - 1);
                    const std::uint16_t w = kWords[rng_() % std::size(kWords)];
                    b[p] = std::uint8_t(w >> 8);
                    b[p + 1] = std::uint8_t(w);
                }
                break;
            }
            case 4: {
                // p may equal the size, which appends the run at the end.
                const std::size_t p = b.empty() ? 0 : rng_() % (b.size() + 1);
                const std::size_t n = 1 + rng_() % 16;
                Bytes run(n);
                for (auto& v : run)
                    v = std::uint8_t(rng_());
                b.insert(b.begin() + std::ptrdiff_t(p), run.begin(), run.end());
                break;
            }
            case 5:
                if (!b.empty()) {
                    const std::size_t p = at(b);
                    // n is at most the bytes from p to the end and at most 64, so the erase stays
                    // in range: with 10 bytes and p = 7, n is 1 to 3.
                    const std::size_t n = 1 + rng_() % std::min<std::size_t>(b.size() - p, 64);
                    b.erase(b.begin() + std::ptrdiff_t(p), b.begin() + std::ptrdiff_t(p + n));
                }
                break;
            case 6:
                // Cuts to a random length below the current size; an empty input stays empty.
                b.resize(at(b));
                break;
            case 7:
                if (b.size() >= 2) {  // copy a run over another place
                    const std::size_t from = at(b);
                    const std::size_t to = at(b);
                    const std::size_t n =
                        std::min({b.size() - from, b.size() - to, std::size_t(1 + rng_() % 32)});
                    // The source run is first copied into a temporary, so overlapping source and
                    // target read the original bytes.
                    std::copy_n(Bytes(b.begin() + std::ptrdiff_t(from),
                                      b.begin() + std::ptrdiff_t(from + n))
                                    .begin(),
                                n, b.begin() + std::ptrdiff_t(to));
                }
                break;
            default: {  // splice: the front of this input, the back of another
                const Bytes& other = corpus_[rng_() % corpus_.size()];
                // Either cut may be 0: keep 0 leaves only the other input's back, and an empty
                // other input gives from 0 and appends nothing.
                const std::size_t keep = at(b);
                const std::size_t from = at(other);
                b.resize(keep);
                b.insert(b.end(), other.begin() + std::ptrdiff_t(from), other.end());
                break;
            }
        }
    }

    const std::vector<Bytes>& corpus_;
    const std::size_t maxSize_;
    std::mt19937_64 rng_{0x16F022};
};

void runOne(const Bytes& input, const char* lastInputPath) {
    if (lastInputPath != nullptr) {
        // Truncated and rewritten before each call, so after a crash the file holds exactly the
        // input that crashed.
        std::ofstream(lastInputPath, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    }
    // A failed ASSERT here returns only from runOne; the caller has to check HasFatalFailure
    // itself.
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

TEST(FuzzReplay, HVX_FUZZ_NAME) {
    const std::vector<Bytes> corpus = readCorpus(build_paths::kFuzzCorpus);
    // With no seeds the Mutator would take a modulo of zero.
    ASSERT_FALSE(corpus.empty()) << "no seed inputs in " << build_paths::kFuzzCorpus;
    const char* lastInput = std::getenv("HVX_FUZZ_LAST_INPUT");
    for (const Bytes& seed : corpus) {
        runOne(seed, lastInput);
    }
    const char* runsText = std::getenv("HVX_FUZZ_RUNS");
    // A value atol cannot parse gives 0, so only the seeds run.
    const long runs = runsText != nullptr ? std::atol(runsText) : HVX_FUZZ_DEFAULT_RUNS;
    std::size_t largest = 0;
    for (const Bytes& seed : corpus) {
        largest = std::max(largest, seed.size());
    }
    // A largest seed of 3000 bytes allows inputs of 6000; seeds all under 2048 bytes allow 4096.
    Mutator mutator(corpus, std::max<std::size_t>(2 * largest, 4096));
    for (long i = 0; i < runs; ++i) {
        runOne(mutator.next(), lastInput);
        // Stops at the first failing mutation and names its index, which together with the fixed
        // seed identifies it.
        if (HasFatalFailure()) {
            FAIL() << "mutation " << i << " failed";
        }
    }
}

}  // namespace
