#pragma once
// Synchronisation of the facade's DJ book with the user's online DJ account.
#include <string>

class RecipeBook;
namespace Veltracore {
class EngineListener;
}

// Passes run while the last one changed DJs, three at most; the listener
// hears every DJ the account adds, updates or removes. False as soon as a
// pass fails; an answer the client cannot read is logged and fails too.
bool syncDJBook(RecipeBook& book, const std::wstring& account, const std::wstring& password,
                Veltracore::EngineListener* listener);
