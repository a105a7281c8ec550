/*
 * Defines destructors and the VirtualData constructor, and starts patternExpressionText as null,
 * so it must be set before a call through it.
 */
#include "engine/MusicData.h"

#include "engine/FieldProvider.h"
#include "engine/SongChecker.h"

namespace Veltracore {

MusicData::~MusicData() = default;

VirtualData::VirtualData(int genres) : coreGenres(genres) {}

VirtualData::~VirtualData() = default;

FieldProvider::~FieldProvider() = default;

bool (*patternExpressionText)(const std::string&, ModelHost*, Song*, std::string*) = nullptr;

SongChecker::~SongChecker() = default;

}  // namespace Veltracore
