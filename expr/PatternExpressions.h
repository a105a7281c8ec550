#pragma once
// Gives naming patterns their embedded expressions ("%{...}"): parsed in the
// song context and evaluated as text for the pattern's song.

// Installs the reader of pattern expressions. A program that links this file
// gets it installed at start-up; one that expands patterns calls this once
// to be sure, as a linker keeps a file of a static library only when
// something names it.
void registerPatternExpressions();
