#pragma once
// The distance interface lives with the library's nearest-item searches that
// take it; the mixes implement it.
#include "engine/ProfileProviderDistance.h"
