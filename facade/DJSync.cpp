/*
 * Repeats account synchronisation over a DJ book until a pass leaves it unchanged, turning thrown
 * errors into a logged false result. The facade method passes its own book and itself as listener,
 * reading null arguments as empty text.
 */
#include "facade/DJSync.h"

#include "facade/OrxInterfaceImpl.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "mixing/WexaDJs.h"

namespace {
constexpr int kMaxSyncPasses = 3;
}  // namespace

bool syncDJBook(RecipeBook& book, const std::wstring& account, const std::wstring& password,
                Veltracore::EngineListener* listener) {
    const std::string name = squash(account);
    const std::string secret = squash(password);
    try {
        bool changed = true;
        for (int pass = 0; pass < kMaxSyncPasses && changed; ++pass) {
            // Cleared before each pass, so an earlier change cannot start another. If the third
            // pass still changes something, the result is true all the same.
            changed = false;
            if (syncWexas(name, secret, &book, changed, listener, nullptr) != 0) return false;
        }
        return true;
    } catch (const char* text) {
        log(0, (std::string("syncDJs: ") + text).c_str());
    } catch (...) {
        logcrash(L"syncDJs");
    }
    return false;
}

bool OrxInterfaceImpl::syncDJs(const wchar_t* account, const wchar_t* password) {
    return syncDJBook(djBook, account != nullptr ? account : L"", password != nullptr ? password : L"", this);
}
