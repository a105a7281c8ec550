#pragma once
// The engine's general utilities: the engine log, text utilities and text
// encodings and escapes.
#include "foundation/escapes.h"
#include "foundation/log.h"
#include "foundation/textutil.h"
