/*
 * Supplies the out-of-line destructors and the two lookups with default behaviour, so a host
 * without a player or client yields null.
 */
#include "engine/EngineListener.h"

namespace Veltracore {

Client::~Client() = default;
PlayerController::~PlayerController() = default;
EngineListener::~EngineListener() = default;

PlayerController* EngineListener::getPlayer() { return nullptr; }

SongFilter* EngineListener::getProcessFilter() {
    Client* client = getClient();
    return client != nullptr ? client->getProcessFilter() : nullptr;
}

}  // namespace Veltracore
