// Counts the process's allocations while counting is on: malloc, calloc,
// realloc, the aligned allocators and every form of operator new.
#pragma once

void StartCountingAllocations();
void StopCountingAllocations();
long CountedAllocations();
