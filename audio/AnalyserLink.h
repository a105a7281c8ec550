#pragma once
// What the AAC tag writer takes from the outside analyser bridge: the install
// root that the two outside programs share, and the analyser's quick check of
// a rewritten file. The bridge's own functions are installed from the start;
// tests may install others. Without an install root or a quick check, every
// verified save fails, so an unchecked file is never put in place.
#include <string>

namespace Veltracore {

struct AnalyserLink {
    // The install root, or null when none is set.
    const wchar_t* (*getInstallRoot)() = nullptr;
    void (*setInstallRoot)(const wchar_t* path) = nullptr;
    // The analyser's quick validation of an audio file; true when it passed.
    bool (*quickValidate)(std::wstring path) = nullptr;
};

// The analyser bridge's own functions, installed until replaced.
AnalyserLink analyserBridge();

// Replaces the installed functions (all of them; null members uninstall).
void setAnalyserLink(const AnalyserLink& link);

// The install root, empty when none is set or no bridge is installed.
std::wstring linkedInstallRoot();
// Hands the path to the bridge's install root; false when no bridge is
// installed to take it.
bool setLinkedInstallRoot(const wchar_t* path);
// The quick check; false without a bridge, and when the check throws.
bool linkedQuickValidate(const std::wstring& path);

}  // namespace Veltracore
