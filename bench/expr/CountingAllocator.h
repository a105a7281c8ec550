#pragma once
// Heap allocations made by this program so far: the benchmark replaces the
// global operator new to count them.
long allocationCount();
