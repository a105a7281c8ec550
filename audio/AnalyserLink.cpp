/*
 * Holds one replaceable table of bridge functions; the linked calls go through it, each testing
 * its entry for null first.
 */
#include "audio/AnalyserLink.h"

#include "audio/OrxCore.h"

namespace Veltracore {

AnalyserLink analyserBridge() {
    AnalyserLink link;
    link.getInstallRoot = getInstallRoot;
    link.setInstallRoot = setInstallRoot;
    // The cast picks the validateAudio overload that takes just a std::wstring.
    link.quickValidate = static_cast<bool (*)(std::wstring)>(validateAudio);
    return link;
}

namespace {
AnalyserLink installed = analyserBridge();
}

// No lock guards the table, so swap it only while no other thread uses it.
void setAnalyserLink(const AnalyserLink& link) { installed = link; }

std::wstring linkedInstallRoot() {
    if (installed.getInstallRoot == nullptr) return std::wstring();
    const wchar_t* root = installed.getInstallRoot();
    // Building a std::wstring from a null pointer is undefined, hence the test.
    return root != nullptr ? std::wstring(root) : std::wstring();
}

bool setLinkedInstallRoot(const wchar_t* path) {
    if (installed.setInstallRoot == nullptr) return false;
    installed.setInstallRoot(path);
    return true;
}

bool linkedQuickValidate(const std::wstring& path) {
    if (installed.quickValidate == nullptr) return false;
    try {
        return installed.quickValidate(path);
    } catch (...) {
        return false;
    }
}

}  // namespace Veltracore
