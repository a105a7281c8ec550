// The facade's DJs: loading the DJ files of a folder into the DJ book,
// listing them as handles, synchronising them with the online DJ account,
// and mirroring the account's changes into the files of the DJ folder.
#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cwctype>
#include <memory>

#include "engine/SongFieldNames.h"
#include "facade/OrxInterfaceImpl.h"
#include "foundation/CocoaUtil.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"
#include "lookup/Catalogue.h"
#include "mixing/DJ.h"
#include "mixing/RecipeBook.h"

using Veltracore::DJ;

namespace {

constexpr const wchar_t* kDJSuffix = L".v3dj";
constexpr size_t kDJSuffixLength = 5;
constexpr int kFileCandidates = 10;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The whole content of a local regular file; false when it cannot be read.
bool readText(const std::wstring& path, std::string& text) {
    std::unique_ptr<unsigned char[]> data;
    int length = 0;
    if (!readWholeFile(path.c_str(), data, length)) return false;
    text.assign(reinterpret_cast<const char*>(data.get()), static_cast<size_t>(length));
    return true;
}

// Whether anything (a file, a folder, a link) stands at the path.
bool pathTaken(const std::wstring& path) {
    struct stat st;
    return lstat(squash(path).c_str(), &st) == 0;
}

// The file name a DJ's name gives: cleaned as a path, blanks as '_', lower
// case. Folder separators become '_' too, so the name stays one component
// inside the DJ folder; a name that cleans to nothing is "Anonymous".
std::wstring fileBaseName(const std::wstring& name) {
    std::wstring base = Veltracore::cleanCharacters(name);
    for (wchar_t& c : base) {
        if (c == L' ' || c == L'/')
            c = L'_';
        else
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return base.empty() ? std::wstring(L"Anonymous") : base;
}

// The candidates for a DJ's new file, in order of preference.
std::vector<std::wstring> fileCandidates(const std::wstring& folder, const std::wstring& base) {
    std::vector<std::wstring> out;
    out.push_back(folder + L"/" + base + kDJSuffix);
    for (int n = 2; n <= kFileCandidates; ++n)
        out.push_back(folder + L"/" + base + L"_" + std::to_wstring(n) + kDJSuffix);
    return out;
}

}  // namespace

std::string wstring2string(const std::wstring& text) {
    std::string narrow = squash(text);
    std::fputs(narrow.c_str(), stdout);
    std::fputc('\n', stdout);
    return narrow;
}

void OrxInterfaceImpl::setDJFolder(const wchar_t* folder) {
    djFolder = folder != nullptr ? folder : L"";
    wstring2string(djFolder);
    std::unique_ptr<DIR, DirCloser> dir(wcsopendir(djFolder.c_str()));
    if (!dir) return;
    wchar_t name[NAME_MAX + 1];
    while (dirent* entry = readdir(dir.get())) {
        getNextFile(entry, name);
        const size_t length = std::wcslen(name);
        if (length <= kDJSuffixLength || !hasSuffix(name, length, kDJSuffix)) continue;
        const std::wstring path = djFolder + L"/" + name;
        // The book compares a new DJ with those it holds by its definition,
        // so the DJ carries its file's text before it is offered.
        std::string text;
        if (!readText(path, text)) continue;
        RecipeBook loaded;
        const bool ok = loaded.load(text, false, false);
        if (ok && loaded.errors.empty() && loaded.djs.size() == 1) {
            DJ* dj = loaded.djs.front();
            if (dj->requiredVersion <= getMixerID()) {
                loaded.clearDJs(false);
                dj->definition = text;
                dj->filePath = path;
                if (!djBook.addDJ(dj)) delete dj;
            }
        }
        for (const std::wstring& error : loaded.errors) wstring2string(error);
    }
}

void OrxInterfaceImpl::getDJs(std::vector<OrxDJ>& list) {
    list.clear();
    djBook.sortDJs();
    for (DJ* dj : djBook.djs) {
        const std::string definition = trim(dj->definition);
        bool known = false;
        for (const OrxDJ& held : list) {
            if (trim(held.getXML()) != definition) continue;
            known = true;
            break;
        }
        if (!known) list.emplace_back(dj);
    }
}

void OrxInterfaceImpl::addDJ(DJ* dj, void*) {
    if (dj == nullptr || dj->definition.empty()) return;
    // Without a DJ folder the file would land in the root folder.
    if (djFolder.empty()) return;
    const std::string definition = trim(dj->definition);
    for (const std::wstring& candidate : fileCandidates(djFolder, fileBaseName(dj->name))) {
        if (pathTaken(candidate)) {
            std::string held;
            if (readText(candidate, held) && trim(held) == definition) {
                // The DJ's file is there already: it is the DJ's own.
                dj->filePath = candidate;
                return;
            }
            continue;
        }
        if (writeWholeFile(candidate.c_str(), dj->definition.data(), dj->definition.size(), false))
            dj->filePath = candidate;
        return;
    }
}

void OrxInterfaceImpl::removeDJ(DJ* dj, void*) {
    invalidate(dj);
    if (!dj->filePath.empty()) wcsunlink(dj->filePath.c_str());
}

bool OrxInterfaceImpl::updateDJ(DJ* dj, std::string text, void*) {
    RecipeBook loaded;
    const bool ok = loaded.load(text, false, false);
    if (!ok || !loaded.errors.empty() || loaded.djs.size() != 1) return false;
    std::unique_ptr<DJ> replacement(loaded.djs.front());
    loaded.clearDJs(false);
    replacement->definition = text;
    dj->copyValues(replacement.get());
    if (!dj->filePath.empty()) writeWholeFile(dj->filePath.c_str(), text.data(), text.size(), true);
    return true;
}
