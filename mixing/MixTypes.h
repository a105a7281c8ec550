#pragma once
// The kinds of mix and collector that recipe operations are told about.

// What the mix engine is making: a fresh mix or a remix of a stored one.
enum MixType : int {
    kMixTypeMix = 1,
    kMixTypeRemix = 2,
};

// Which collector a collector spice is adding its rules to.
enum MixLevel : int {
    kMixLevelSingle = 1,  // the collector of a single mix
    kMixLevelPooled = 2,  // the main collector of a pooled multi-seed mix
    kMixLevelSeed = 3,    // a per-seed sub-collector of a pooled mix
};
