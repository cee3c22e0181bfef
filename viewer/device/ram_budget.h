#pragma once
// How many frames a memory record may keep in RAM.

#include <cstdint>

// Bytes of physical memory the machine has available, 0 when unknown.
std::uint64_t availablePhysicalMemory();

// Frames of `frameSize` bytes that fit in 80 % of the available memory; 0
// for frame size 0.
std::uint64_t readRamBudgetFrames(std::uint64_t frameSize);
