// Start-up of the base library.
#pragma once

#include <cstdint>

// Square-root byte table: floor(sqrt(i) + 1e-10) for i in 0..65025, at most 255.
extern uint8_t RavZSqrtByteTable[65026];

// Builds the square-root table once per process (the product and division
// tables are the blend tables, built by RavZColorInitBlendTables).
void RavZInitArithmeticTables();

// True once the foundation's start-up has run.
bool RavZFoundationStarted();

// The colour subsystem's start-up steps (its gamma-table initialiser and the
// Planckian locus tables), which the start-up calls when they are set.  The
// colour library registers them when it is linked in.
void RavZInitializeSetColorSteps(void (*gammaTables)(), int16_t (*planckianTables)());

// The start-up: tables, lock set-up, start-up mark, random seed and locale.
// Answers the result of RavZSetLocale; safe to call more than once.
int16_t RavZInitialize();

// All categories to the user's default, then numeric to "C" so the decimal
// point is always the full stop.  0 when set, -1 otherwise.
int16_t RavZSetLocale();
