#pragma once

#include <algorithm>
#include <vector>

//! Interpolating cardinal spline (Catmull-Rom, tension 0.5) through D-dimensional
//! control points, with zero tangents at both ends.
template <int D, class T>
class CCardinalSpline
{
public:
    CCardinalSpline() : m_capacity(16), m_extended(18), m_points(16) {}
    virtual ~CCardinalSpline() = default;

    //! Recomputes the extended points; the end points repeat the neighbours of
    //! the first and last control points, which gives zero end tangents.
    virtual void updateEnds()
    {
        const unsigned n = m_count;
        if (n < 4) return;
        for (unsigned k = 1; k <= n; ++k) m_extended[k] = m_points[k - 1];
        for (int d = 0; d < D; ++d)
        {
            m_extended[0].v[d] = m_points[0].v[d] + (m_points[1].v[d] - m_points[0].v[d]);
            m_extended[n + 1].v[d] = m_points[n - 1].v[d] + (m_points[n - 2].v[d] - m_points[n - 1].v[d]);
        }
    }

    //! The point at t in [0, 1] (clamped). Below four control points the curve
    //! is its first control point (the origin when empty), so callers never read
    //! stale output.
    void evaluate(T t, T out[D]) const { eval(t, out, false); }
    //! Derivative with respect to the local segment parameter; zero below four points.
    void evaluateDerivative(T t, T out[D]) const { eval(t, out, true); }

    unsigned getCount() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    int getSampleCount() const { return m_sampleCount; }
    const T* getControlPoint(unsigned i) const { return m_points[i].v; }

protected:
    struct SPoint
    {
        T v[D] = {};
    };

    void setControlPoint(unsigned i, const T* p) { std::copy(p, p + D, m_points[i].v); }

    //! Appends a control point, doubling the capacity when full.
    void appendControlPoint(const T* p)
    {
        if (static_cast<int>(m_count) >= m_capacity) grow(m_capacity * 2);
        setControlPoint(m_count, p);
        m_lastIndex = static_cast<int>(m_count);
        ++m_count;
    }

    void grow(int capacity)
    {
        if (capacity <= m_capacity) return;
        m_capacity = capacity;
        m_points.resize(capacity);
        m_extended.resize(capacity + 2);
    }

    void assignSpline(const CCardinalSpline& o)
    {
        grow(o.m_capacity);
        m_count = o.m_count;
        m_lastIndex = o.m_lastIndex;
        m_sampleCount = o.m_sampleCount;
        std::copy(o.m_points.begin(), o.m_points.begin() + o.m_count, m_points.begin());
        std::copy(o.m_extended.begin(), o.m_extended.begin() + o.m_count + 2, m_extended.begin());
    }

    void resetSpline()
    {
        *this = CCardinalSpline();
    }

private:
    void eval(T t, T out[D], bool derivative) const
    {
        const unsigned n = m_count;
        if (n < 4)
        {
            for (int d = 0; d < D; ++d) out[d] = (n == 0 || derivative) ? T(0) : m_points[0].v[d];
            return;
        }
        t = std::clamp(t, T(0), T(1));
        const T step = T(1) / T(n - 1);
        unsigned j = static_cast<unsigned>(t / step);
        if (j > n - 2) j = n - 2;
        const T u = T(n - 1) * (t - step * T(j));
        const T u2 = u * u, u3 = u2 * u;
        T w[4];
        if (derivative)
        {
            w[0] = T(0.5) * (-3 * u2 + 4 * u - 1);
            w[1] = T(0.5) * (9 * u2 - 10 * u);
            w[2] = T(0.5) * (-9 * u2 + 8 * u + 1);
            w[3] = T(0.5) * (3 * u2 - 2 * u);
        }
        for (int d = 0; d < D; ++d)
        {
            const T e0 = m_extended[j].v[d], e1 = m_extended[j + 1].v[d];
            const T e2 = m_extended[j + 2].v[d], e3 = m_extended[j + 3].v[d];
            if (derivative)
                out[d] = w[0] * e0 + w[1] * e1 + w[2] * e2 + w[3] * e3;
            else
                out[d] = T(0.5) * ((-u3 + 2 * u2 - u) * e0 + (3 * u3 - 5 * u2 + 2) * e1 +
                                   (-3 * u3 + 4 * u2 + u) * e2 + (u3 - u2) * e3);
        }
    }

    int m_capacity;
    unsigned m_count = 0;
    int m_lastIndex = -1;
    int m_sampleCount = 64;
    std::vector<SPoint> m_extended;
    std::vector<SPoint> m_points;
};
