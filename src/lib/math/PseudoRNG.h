#pragma once

#include <cstdint>

namespace tvk::math
{
//! Multiplicative congruential generator x = x * 5^13 mod 2^31 with one 32-bit
//! state. Every user seeds with DEFAULT_SEED, so each run draws the same numbers.
class CPseudoRNG
{
public:
    static constexpr std::int32_t DEFAULT_SEED = 1537;
    static constexpr std::uint32_t MULTIPLIER = 1220703125u;
    //! Divisor turning a state into a uniform value in [0, 1].
    static constexpr double DIVISOR = 2147483647.0;

    explicit CPseudoRNG(std::int32_t seed = DEFAULT_SEED) : m_state(seed) {}
    virtual ~CPseudoRNG();

    //! Restarts the sequence; a seed of 0 yields 0 forever.
    void setSeed(std::int32_t seed) { m_state = seed; }
    std::int32_t getState() const { return m_state; }

protected:
    //! Advances the state once and returns the new state, 0 .. 2^31 - 1.
    std::int32_t next()
    {
        // Unsigned arithmetic: the product wraps where a signed one would be undefined,
        // and clearing the sign bit is the reduction mod 2^31.
        const std::uint32_t x = static_cast<std::uint32_t>(m_state) * MULTIPLIER;
        m_state = static_cast<std::int32_t>(x & 0x7fffffffu);
        return m_state;
    }

    //! Advances the state once and returns it as a uniform value in [0, 1].
    double nextUniform() { return next() / DIVISOR; }

private:
    std::int32_t m_state;
};

//! Uniform values in [0, 1]; a random colour channel is random() * 255, truncated.
class CUniformPRNG : public CPseudoRNG
{
public:
    explicit CUniformPRNG(std::int32_t seed = DEFAULT_SEED) : CPseudoRNG(seed) {}

    double random() { return nextUniform(); }
};

//! Approximately normal values: the sum of twelve uniform values, centred and scaled,
//! so every result lies within mean +- 6 sigma.
class CNormalPRNG : public CPseudoRNG
{
public:
    explicit CNormalPRNG(std::int32_t seed = DEFAULT_SEED) : CPseudoRNG(seed) {}

    double random(double mean, double sigma)
    {
        double sum = 0.0;
        for (int i = 0; i < 12; ++i) sum += nextUniform();
        return (sum - 6.0) * sigma + mean;
    }
};

}  // namespace tvk::math
