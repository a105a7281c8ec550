#pragma once
// Gives naming patterns their embedded expressions ("%{...}"): parsed in the
// song context and evaluated as text for the pattern's song.

// Installs the reader of pattern expressions (also done when the program
// starts, for every program that links this file).
void registerPatternExpressions();
