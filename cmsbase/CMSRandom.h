#pragma once
// Unpredictable bytes from the operating system's random source, for session names and the
// scrambler's choices: nothing here is seeded from the clock, so neither can be guessed.
#include <cstddef>
#include <cstdint>

// Fills `size` bytes at `buffer`. May block only while the system's random source is not yet
// initialised (early boot). Returns true on success.
bool FillRandom(void* buffer, size_t size);

// A uniformly drawn number below `bound` (bound > 0). Returns false when the random source
// fails.
bool DrawRandomBelow(uint64_t bound, uint64_t* value);
