#pragma once
// The engine's home folder, shared by the online code, the outside analyser
// bridge and the temporary-file function.

// Stores a copy of the folder as the engine's home folder (replacing an
// earlier one); null clears it.
void setHomeDir(const wchar_t* folder);
// The stored folder, or null when none was stored. The pointer stays valid
// until the next setHomeDir.
const wchar_t* getHomeDir();
