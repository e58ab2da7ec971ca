#pragma once
// The virtual board's random numbers. Flights and faults must come out the same for a given
// seed on every machine and standard library, so the generator and the distributions are our
// own (the standard distributions are implementation-defined).

#include <cstdint>

class CSimRandom {
public:
    explicit CSimRandom(uint64_t seed = 1) { Seed(seed); }

    void Seed(uint64_t seed);
    uint64_t Next();                      // 64 uniform bits
    double Uniform();                     // [0, 1)
    double Uniform(double lo, double hi); // [lo, hi)
    double Gauss();                       // mean 0, deviation 1
    bool Chance(double probability);      // true with the given probability

private:
    uint64_t m_State[4];
    bool m_HaveSpare = false;
    double m_Spare = 0.0;
};
