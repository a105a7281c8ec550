#pragma once
// Asks the look-up server for the newest client version and its release notes.
#include <string>

// True when the server names at least one release: `version` gets the newest
// version's text (kept when the answer has none) and `notes` the releases'
// texts appended, "\n\n" between two of them. An error reply, no reply,
// another answer or one that is cut short gives false and changes neither.
// Throws "unsupported version" for an answer version other than 1.
bool checkForUpdates(void* context, std::wstring& version, std::wstring& notes);
