#pragma once
// Ticks, pauses, process id and local time, standing in for the Windows tick counter and
// sleep call.
#include <cstdint>
#include <ctime>

// Milliseconds since the system started (monotonic clock), wrapping at 32 bits like the
// Windows tick counter. Used for unique file names and statement timing.
uint32_t PlatformGetTickCount();

// Pauses the calling process for `seconds` whole seconds (nothing for 0 or less). Resumes
// the pause when a signal interrupts it.
void PlatformSleepSeconds(int32_t seconds);

// The id of the running process.
int32_t PlatformProcessId();

// Converts `when` to local calendar time in `out`. Returns true on success.
bool PlatformLocalTime(time_t when, struct tm* out);
