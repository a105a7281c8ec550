#pragma once
// Engine-wide client settings shared by the online code and the foundation:
// the engine's home folder, kept by the foundation.
#include "foundation/HomeFolder.h"
