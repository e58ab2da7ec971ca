/*
 * Produces repeatable random numbers. Seed spreads one 64-bit seed over four state words and Next
 * advances the xoshiro256** state. The uniform, normal and chance draws all build on Next, so one
 * seed replays the same sequence.
 */
#include "sim/SimRandom.h"

#include <cmath>
#include <numbers>

namespace {

uint64_t SplitMix(uint64_t& x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

} // namespace

void CSimRandom::Seed(uint64_t seed)
{
    for (uint64_t& s : m_State)
        s = SplitMix(seed);
    // Dropping the cached spare makes a reseeded generator repeat its Gauss values exactly.
    m_HaveSpare = false;
}

// xoshiro256**
uint64_t CSimRandom::Next()
{
    const uint64_t result = Rotl(m_State[1] * 5, 7) * 9;
    const uint64_t t = m_State[1] << 17;
    m_State[2] ^= m_State[0];
    m_State[3] ^= m_State[1];
    m_State[1] ^= m_State[2];
    m_State[0] ^= m_State[3];
    m_State[2] ^= t;
    m_State[3] = Rotl(m_State[3], 45);
    return result;
}

double CSimRandom::Uniform()
{
    // The top 53 bits scaled by 2^-53 give evenly spaced doubles in [0, 1), never 1.
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

double CSimRandom::Uniform(double lo, double hi)
{
    return lo + (hi - lo) * Uniform();
}

double CSimRandom::Gauss()
{
    if (m_HaveSpare) {
        m_HaveSpare = false;
        return m_Spare;
    }
    // Box-Muller; 1 - Uniform() keeps the logarithm away from zero.
    const double u = 1.0 - Uniform();
    const double v = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    m_Spare = r * std::sin(2.0 * std::numbers::pi * v);
    m_HaveSpare = true;
    return r * std::cos(2.0 * std::numbers::pi * v);
}

bool CSimRandom::Chance(double probability)
{
    // A zero or negative probability draws no number, so turning a fault off leaves the later
    // draws unchanged.
    if (probability <= 0.0)
        return false;
    return Uniform() < probability;
}
