/*
 * Angles come from three sums: the squared length of each profile and the squared distance between
 * them. The overloads differ in how they gather these sums, and angleFrom turns them into radians.
 * The jitter factor at the end is independent of this.
 */
#include "foundation/angles.h"
#include "foundation/random.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Law of cosines on squared lengths a and b and squared distance s. For (1,0) and (1,1) they are
// 1, 2 and 1, so the cosine is 2 / (2 * 1.414) = 0.707 and the angle pi / 4. A zero vector gives
// kUnknownAngle.
double angleFrom(double a, double b, double s) {
    double ab = a * b;
    if (!(ab > 0)) return kUnknownAngle;
    double c = (a + b - s) / (2 * std::sqrt(ab));
    // Rounding can push the cosine a hair outside [-1, 1].
    if (c > 1) c = 1;
    if (c < -1) c = -1;
    return std::acos(c);
}

}  // namespace

// Merges the two ascending lists, taking an index missing from one side as 0 there. Pairs (3,2)
// against (3,1), (5,4) give sa 4, sb 17 and ss 1 + 16 = 17, an angle of about 1.33.
double calculateAngleBetweenProfiles(const short* a, const short* b) {
    if (a == nullptr || b == nullptr) return kUnknownAngle;
    // Sums are kept in 64 bits: 32-bit sums overflow near the 16-bit limits.
    long long sa = 0, sb = 0, ss = 0;
    int na = a[0] > 0 ? a[0] : 0;
    int nb = b[0] > 0 ? b[0] : 0;
    int ia = 0, ib = 0;
    bool shared = false;
    while (ia < na || ib < nb) {
        // 32767 is also a possible index, so the branches test the counts as well as the keys.
        int keyA = ia < na ? a[1 + 2 * ia] : 32767;
        int keyB = ib < nb ? b[1 + 2 * ib] : 32767;
        if (ia < na && (ib >= nb || keyA < keyB)) {
            long long v = a[2 + 2 * ia];
            sa += v * v;
            ss += v * v;
            ++ia;
        } else if (ib < nb && (ia >= na || keyB < keyA)) {
            long long v = b[2 + 2 * ib];
            sb += v * v;
            ss += v * v;
            ++ib;
        } else {
            long long va = a[2 + 2 * ia], vb = b[2 + 2 * ib];
            sa += va * va;
            sb += vb * vb;
            ss += (va - vb) * (va - vb);
            shared = true;
            ++ia;
            ++ib;
        }
    }
    if (!shared) return kUnknownAngle;
    if (!((double)sa * (double)sb > 0)) return kUnknownAngle;
    return angleFrom((double)sa, (double)sb, (double)ss);
}

double calculateAngleBetweenProfiles(const short* a, const short* b, int n) {
    long long sa = 0, sb = 0, ss = 0;
    for (int i = 0; i < n; ++i) {
        long long va = a[i], vb = b[i];
        sa += va * va;
        sb += vb * vb;
        ss += (va - vb) * (va - vb);
    }
    return angleFrom((double)sa, (double)sb, (double)ss);
}

double calculateAngleBetweenProfiles(const double* a, const double* b, int n) {
    double sa = 0, sb = 0, ss = 0;
    for (int i = 0; i < n; ++i) {
        sa += a[i] * a[i];
        sb += b[i] * b[i];
        ss += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return angleFrom(sa, sb, ss);
}

short* copyShortProfile(const short* profile) {
    if (profile == nullptr) return nullptr;
    int n = profile[0] > 0 ? profile[0] : 0;
    short* copy = new short[1 + 2 * n];
    memcpy(copy, profile, sizeof(short) * (1 + 2 * n));
    return copy;
}

int* copyArtistProfile(const int* profile) {
    if (profile == nullptr) return nullptr;
    int n = profile[0] > 0 ? profile[0] : 0;
    int* copy = new int[1 + 2 * n];
    memcpy(copy, profile, sizeof(int) * (1 + 2 * (size_t)n));
    return copy;
}

double jitterExponential(double spread) {
    if (!(spread > 0)) return 1.0;
    double d;
    // Redraws until d is below spread, which needs u above 1/e, about 0.368. With spread 0.1 and u
    // 0.5, d is 0.083 and the factor 0.917 or 1.083.
    do {
        double u = randomInt() / 2147483647.0;
        d = spread * std::sqrt(-std::log(u));
    } while (!(d < spread));
    return (randomInt() & 1) ? 1 - d : 1 + d;
}
