#pragma once
// Mood energy: a place on the scale from calm (0) to energetic (1) taken
// from three of an item's analysis values, either against the corners of the
// 16-bit value range or against the corners of the library's own range.
#include <cstdint>

namespace Veltracore {

class Engine;
class MusicData;
class Profile;
class ProfileProvider;
class Song;

// The analysis indices of the three mood dimensions, in order.
extern int32_t attrs[3];
// The library's smallest and largest values of the three, as last recorded
// by calibrateMoodEnergy (all zero until then).
extern int16_t minpt[3];
extern int16_t maxpt[3];

// Position between the all-minimum and the all-maximum 16-bit corners.
double getAbsoluteMoodEnergy(const MusicData* item);
// Position of a style profile between the corners of its value range.
double getAbsoluteMoodEnergy(const Profile* profile);
// 0 when the provider has no profile.
double getProfileAbsoluteMoodEnergy(const ProfileProvider* provider);
// Position between the calibrated corners minpt and maxpt.
double getMoodEnergy(const MusicData* item);
// The sum of the analysis values 12, 25, 23 and 32; 0 without analysis.
double energyLevel(const MusicData* item);
// Records minpt and maxpt over the library's analysed songs; answers the
// library's song count.
int calibrateMoodEnergy(const Engine* engine);
// The analysed song at the requested place (clamped to 0..1) of the
// library's own energy order, or null when no song can be placed.
Song* getEnergyMoodSeed(const Engine* engine, double energy);

// Installs the mood-energy calibration in the library's hook and the energy
// measures in the expression language's hooks. Done when the mixing library
// is loaded; a program that links it without calling into it calls this.
void registerMixingHooks();

}  // namespace Veltracore
