#pragma once
// The benchmark's baseline: what a C program pays per frame when its
// transfer callback decodes each frame (bench/bench_python.py compares the
// package's path against it in the same run).

#include <cstdint>

#include "camera.h"

namespace hvxpy {

struct BaselineRun {
    std::uint64_t frames = 0;  // decoded in the callback
    std::uint64_t failed = 0;  // frames the decoder refused
    std::uint16_t firstSequence = 0;
    std::uint16_t lastSequence = 0;
};

// GIL held: streams until `count` frames were decoded or `timeout` seconds
// passed, decoding on the transfer thread into one scratch picture.
BaselineRun decodeInCallback(Camera& camera, std::uint64_t count, double timeout);

}  // namespace hvxpy
