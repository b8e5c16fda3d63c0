#include "math/MaxLikelihoodByEM.h"

#include "base/Log.h"
#include "base/Sanitizers.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>

namespace tvk::math
{
namespace
{
// Whole-number samples within this span are counted in a table instead of sorted.
constexpr double MAX_COUNTED_SPAN = 1 << 22;

void checkMatrixSize(long long components, long long samples)
{
    if (components * samples > INT_MAX) throw std::bad_alloc();
}

// Adding 1.5 * 2^52 rounds a double to a whole number, which lands in the low
// mantissa bits.
constexpr double ROUNDER = 6755399441055744.0;

//! 2^whole for a whole number inside the exponent range of normal doubles.
inline double powerOfTwo(double whole)
{
    std::int64_t bits, rounder;
    const double t = whole + ROUNDER;
    std::memcpy(&bits, &t, sizeof bits);
    std::memcpy(&rounder, &ROUNDER, sizeof rounder);
    const std::int64_t scaled = (bits - rounder + 1023) * (std::int64_t(1) << 52);
    double out;
    std::memcpy(&out, &scaled, sizeof out);
    return out;
}

// exp(x) for x <= 0 in a form the compiler turns into vector code, where the
// library's exp is one call per value. x = k ln 2 + r with |r| <= ln 2 / 2; e^r
// by its Taylor series to r^13 (remainder below 1e-17 relative); 2^k applied
// in two halves, so that results in the subnormal range round once, as the
// library's do. Within an ulp or two of std::exp; 0 below -746.
inline double expNonPositive(double x)
{
    constexpr double LOG2E = 1.4426950408889634;
    // ln 2 in two parts, the first with trailing zero bits, so k * LN2_HI is exact.
    constexpr double LN2_HI = 6.93147180369123816490e-01;
    constexpr double LN2_LO = 1.90821492927058770002e-10;
    const double below = x < -746.0 ? 0.0 : 1.0;
    x = x < -746.0 ? -746.0 : x;
    const double shifted = x * LOG2E + ROUNDER;
    const double k = shifted - ROUNDER;
    const double r = (x - k * LN2_HI) - k * LN2_LO;
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // k = k1 + k2 with both halves inside the range of normal powers of two.
    const double k1 = (k * 0.5 + ROUNDER) - ROUNDER;
    const double k2 = k - k1;
    return p * powerOfTwo(k1) * powerOfTwo(k2) * below;
}

//! r[i] = w * norm * exp(-(x[i] - mean)^2 * inv / 2) for n values. Made for
//! wider vector registers as well where the processor has them; without
//! contraction into fused multiply-adds every version gives the same bits.
// The sanitizers' runtimes are not up when the loader runs the picking code.
#if defined(__x86_64__) && defined(__GNUC__) && !OSTRADA_UNDER_ASAN && !OSTRADA_UNDER_TSAN
#define OSTRADA_WIDE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define OSTRADA_WIDE_CLONES
#endif

OSTRADA_WIDE_CLONES void weightedDensities(
    const double* x, int n, double w, double mean, double norm, double inv, double* r)
{
#pragma omp simd
    for (int i = 0; i < n; ++i)
    {
        const double d = x[i] - mean;
        r[i] = w * (norm * expNonPositive(-0.5 * d * d * inv));
    }
}

std::string numberText(const char* label, double value)
{
    std::ostringstream os;
    os << label << value;
    return os.str();
}

}  // namespace

CMaxLikelihoodByEM<CVector<double>, 1>::CMaxLikelihoodByEM()
    : m_uniform(CPseudoRNG::DEFAULT_SEED), m_normal(CPseudoRNG::DEFAULT_SEED)
{
}

CMaxLikelihoodByEM<CVector<double>, 1>::~CMaxLikelihoodByEM() = default;

void CMaxLikelihoodByEM<CVector<double>, 1>::setSamples(const CVector<double>& samples)
{
    const int n = samples.size();
    const double* x = samples.getPtr();
    m_values.clear();
    m_counts.clear();
    m_sampleCount = n;
    m_productsValid = false;

    bool whole = true;
    double lo = x[0], hi = x[0];
    for (int i = 0; i < n && whole; ++i)
    {
        whole = std::isfinite(x[i]) && x[i] == std::floor(x[i]);
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
    }
    if (whole && hi - lo < MAX_COUNTED_SPAN && hi - lo <= 8.0 * n + 65536.0)
    {
        std::vector<int> table(static_cast<std::size_t>(hi - lo) + 1, 0);
        for (int i = 0; i < n; ++i) ++table[static_cast<std::size_t>(x[i] - lo)];
        for (std::size_t v = 0; v < table.size(); ++v)
        {
            if (table[v] == 0) continue;
            m_values.push_back(lo + static_cast<double>(v));
            m_counts.push_back(table[v]);
        }
        return;
    }

    std::vector<double> sorted(x, x + n);
    // NaN sorts last and stays apart: the order must be a strict weak one.
    std::sort(sorted.begin(), sorted.end(),
              [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    for (int i = 0; i < n; ++i)
    {
        if (!m_values.empty() && sorted[i] == m_values.back())
        {
            m_counts.back() += 1.0;
        }
        else
        {
            m_values.push_back(sorted[i]);
            m_counts.push_back(1.0);
        }
    }
}

void CMaxLikelihoodByEM<CVector<double>, 1>::initFromData()
{
    const std::size_t u = m_values.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < u; ++i) sum += m_counts[i] * m_values[i];
    const double mean = sum / m_sampleCount;
    double squares = 0.0;
    for (std::size_t i = 0; i < u; ++i)
    {
        const double d = m_values[i] - mean;
        squares += m_counts[i] * d * d;
    }
    m_components.assign(1, SGaussianComponent());
    SGaussianComponent& c = m_components[0];
    c.mean = mean;
    c.variance = squares / m_sampleCount;
    c.weight = 1.0;
    c.dirty = true;
    m_productsValid = false;
}

void CMaxLikelihoodByEM<CVector<double>, 1>::allocate(int count)
{
    checkMatrixSize(count, m_sampleCount);
    m_responsibilities.resize(count, static_cast<int>(m_values.size()));
    m_sums.resize(m_values.size());
    m_productsValid = false;
}

double CMaxLikelihoodByEM<CVector<double>, 1>::getMixtureDensity(double x)
{
    double s = 0.0;
    for (SGaussianComponent& c : m_components) s += c.weight * c.density(x);
    return s;
}

double CMaxLikelihoodByEM<CVector<double>, 1>::logLikelihood()
{
    const int u = static_cast<int>(m_values.size());
    const int k = getNumOfComponents();
    if (k == 0) return ZERO_LIKELIHOOD_TERM * m_sampleCount;

    // weight x density per component and value; the next E step normalises them.
    const double* x = m_values.data();
    for (int j = 0; j < k; ++j)
    {
        SGaussianComponent& c = m_components[j];
        c.refresh();
        const double w = c.weight, mean = c.mean, norm = c.norm, inv = c.inverseVariance;
        weightedDensities(x, u, w, mean, norm, inv, m_responsibilities.getRowPtr(j));
    }
    const double* r0 = m_responsibilities.getRowPtr(0);
    std::copy(r0, r0 + u, m_sums.begin());
    for (int j = 1; j < k; ++j)
    {
        const double* r = m_responsibilities.getRowPtr(j);
        for (int i = 0; i < u; ++i) m_sums[i] += r[i];
    }
    m_productsValid = true;

    double likelihood = 0.0;
    for (int i = 0; i < u; ++i)
    {
        const double s = m_sums[i];
        double term = ZERO_LIKELIHOOD_TERM;
        if (s != 0.0)
        {
            const double l = std::log(s);
            if (!(l < -5e9)) term = l;
        }
        likelihood += m_counts[i] * term;
    }
    return likelihood;
}

void CMaxLikelihoodByEM<CVector<double>, 1>::expectation()
{
    if (!m_productsValid) logLikelihood();
    const int u = static_cast<int>(m_values.size());
    for (int j = 0; j < getNumOfComponents(); ++j)
    {
        double* r = m_responsibilities.getRowPtr(j);
        const double* sums = m_sums.data();
        // A zero sum leaves the row's value as it is (divided by 1), without a branch.
#pragma omp simd
        for (int i = 0; i < u; ++i) r[i] /= sums[i] > 0.0 ? sums[i] : 1.0;
    }
    m_productsValid = false;
}

void CMaxLikelihoodByEM<CVector<double>, 1>::maximisation()
{
    const int u = static_cast<int>(m_values.size());
    const double* x = m_values.data();
    const double* n = m_counts.data();
    for (int j = 0; j < getNumOfComponents(); ++j)
    {
        SGaussianComponent& c = m_components[j];
        const double* r = m_responsibilities.getRowPtr(j);
        const double mean = c.mean;
        double s = 0.0, t = 0.0, q = 0.0;
        for (int i = 0; i < u; ++i)
        {
            const double nr = n[i] * r[i];
            const double d = x[i] - mean;
            s += nr;
            t += nr * x[i];
            // Around the previous mean, not the new one.
            q += nr * d * d;
        }
        const double g = s > 0.0 ? 1.0 / s : 1.0;
        c.weight = s / m_sampleCount;
        c.mean = g * t;
        c.variance = g * q;
        c.dirty = true;
        c.refresh();
    }
    m_productsValid = false;
}

void CMaxLikelihoodByEM<CVector<double>, 1>::setComponents(const tComponents& components)
{
    m_components = components;
    m_productsValid = false;
}

int CMaxLikelihoodByEM<CVector<double>, 1>::findWidest() const
{
    int widest = 0;
    for (int i = 1; i < getNumOfComponents(); ++i)
    {
        if (m_components[i].variance > m_components[widest].variance) widest = i;
    }
    return widest;
}

void CMaxLikelihoodByEM<CVector<double>, 1>::split(int from, int into)
{
    SGaussianComponent& p = m_components[from];
    SGaussianComponent& q = m_components[into];
    const double sd = std::sqrt(p.variance);
    const double w = p.weight;
    q.mean = p.mean;
    q.variance = p.variance;
    q.dirty = true;
    p.mean += sd / 2;
    q.mean -= sd / 2;
    p.weight = w / 2;
    q.weight = w / 2;
    m_productsValid = false;
}

bool CMaxLikelihoodByEM<CVector<double>, 1>::isSeparated(int i, int j, double factor) const
{
    const int k = getNumOfComponents();
    if (i < 0 || j < 0 || i >= k || j >= k) return false;
    const SGaussianComponent& a = m_components[i];
    const SGaussianComponent& b = m_components[j];
    return std::fabs(a.mean - b.mean) >= factor * std::sqrt(std::max(a.variance, b.variance));
}

bool CMaxLikelihoodByEM<CVector<double>, 1>::separate()
{
    const int k = getNumOfComponents();
    if (k < 2) return false;
    const double factor = k <= 4 ? 1.0 : static_cast<double>((k - 4) / 2 + 1);
    for (int i = 0; i < k; ++i)
    {
        for (int j = i + 1; j < k; ++j)
        {
            if (isSeparated(i, j, factor)) continue;
            const int widest = findWidest();
            split(widest, widest == j ? i : j);
            return true;
        }
    }
    return false;
}

void CMaxLikelihoodByEM<CVector<double>, 1>::perturb(double scale)
{
    for (SGaussianComponent& c : m_components)
    {
        c.mean += m_normal.random(0.0, scale * std::sqrt(c.variance));
    }
    m_productsValid = false;
}

double CMaxLikelihoodByEM<CVector<double>, 1>::run(double tolerance)
{
    double scale = 0.5;
    double previous = 1.0;
    for (int cycle = 0; cycle < 10; ++cycle)
    {
        perturb(scale);
        scale /= 2;
        if (separate()) scale = 1.5;
        previous = 1.0;
        for (int iteration = 0; iteration < 10; ++iteration)
        {
            expectation();
            maximisation();
            const double likelihood = logLikelihood();
            if (std::fabs(likelihood / previous - 1.0) < tolerance) break;
            previous = likelihood;
        }
    }
    // The converged cycle reports the value before its last iteration.
    return previous;
}

void CMaxLikelihoodByEM<CVector<double>, 1>::grow()
{
    const int widest = findWidest();
    const int count = getNumOfComponents() + 1;
    allocate(count);
    m_components.push_back(SGaussianComponent());
    split(widest, count - 1);
}

bool CMaxLikelihoodByEM<CVector<double>, 1>::estimate(const CVector<double>& samples, int count)
{
    if (samples.size() < 1) return false;
    // Refuse an impossible size before anything changes.
    checkMatrixSize(std::max(count, 1), samples.size());
    setSamples(samples);
    allocate(1);
    initFromData();
    if (count <= 0) return true;
    for (int k = 1;; ++k)
    {
        run(TOLERANCE);
        if (k >= count) break;
        grow();
    }
    return true;
}

bool CMaxLikelihoodByEM<CVector<double>, 1>::estimateByMDL(const CVector<double>& samples)
{
    if (samples.size() < 1) return false;
    double best = DBL_MAX;
    base::logNote(numberText("Initial MDL = ", best));
    setSamples(samples);
    allocate(1);
    initFromData();
    CMatrix<double> savedResponsibilities;
    tComponents savedComponents;
    const double lnN = std::log(static_cast<double>(m_sampleCount));
    for (int k = 1;; ++k)
    {
        const double likelihood = run(TOLERANCE);
        const double mdl = (3.0 * k - 1.0) * lnN - 2.0 * likelihood;
        base::logNote(numberText("MDL = ", mdl));
        if (best < mdl)
        {
            m_responsibilities = savedResponsibilities;
            m_components = savedComponents;
            m_productsValid = false;
            return true;
        }
        savedResponsibilities = m_responsibilities;
        savedComponents = m_components;
        best = mdl;
        grow();
    }
}

}  // namespace tvk::math
