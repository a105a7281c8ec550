#pragma once
// Angles between score profiles, copies of sparse profiles, and the random
// jitter factor of the jitter ranking.

// The value given when an angle cannot be formed (pi / 2 to ten places).
constexpr double kUnknownAngle = 1.5707963268;

// Sparse 16-bit profiles: element 0 is the pair count n, then n pairs
// (index, value) in ascending index order; null is a missing profile.
double calculateAngleBetweenProfiles(const short* a, const short* b);
// Dense vectors of n values.
double calculateAngleBetweenProfiles(const short* a, const short* b, int n);
double calculateAngleBetweenProfiles(const double* a, const double* b, int n);

// new[] copies (caller deletes); null for null.
short* copyShortProfile(const short* profile);
int* copyArtistProfile(const int* profile);

// A random factor strictly between 1 - spread and 1 + spread; 1 for a
// spread of 0 or less.
double jitterExponential(double spread);
