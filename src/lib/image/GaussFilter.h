#pragma once

#include "image/ImageFilter.h"
#include "image/Kernel.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tvk::img
{
//! 1 / (2 pi), computed once.
extern const double INV_TWO_PI;

//! Gaussian smoothing of a 2D image with an n x n kernel whose coefficients
//! are the unnormalised 2D Gauss function. The neighbourhood reaches into the
//! source margin, which the caller fills first (mirrorMargin).
template <class I>
class CGaussFilter : public CImageFilter<I>
{
public:
    using tPixel = typename I::tPixel;

    //! Kernel of side size; all coefficients 0 until setSigma.
    explicit CGaussFilter(int size) : m_kernel(std::max(size, 1))
    {
        std::fill_n(m_kernel.getData(), m_kernel.getCount(), 0.0f);
    }
    CGaussFilter(int size, double sigma) : CGaussFilter(size) { setSigma(sigma); }

    //! Stores sigma and fills the kernel: the coefficient at offset (i, j)
    //! from the centre is exp(-(i^2 + j^2) / (2 sigma^2)) / (2 pi sigma^2).
    //! Every coefficient of the kernel is set, whatever width 5 sigma suggests.
    void setSigma(double sigma)
    {
        m_sigma = sigma;
        const int n = m_kernel.getSize();
        const int h = n / 2;
        const double s2 = sigma * sigma;
        const double norm = INV_TWO_PI / s2;
        for (int r = 0; r < n; ++r)
        {
            for (int c = 0; c < n; ++c)
            {
                const int i = r - h;
                const int j = c - h;
                m_kernel.at(r, c) =
                    static_cast<float>(std::exp(-(i * i + j * j) / (2.0 * s2)) * norm);
            }
        }
    }
    double getSigma() const { return m_sigma; }
    const CKernel2D& getKernel() const { return m_kernel; }

    //! For every pixel of the common extent: the float sum of source times
    //! coefficient over the neighbourhood, truncated toward zero. False, with
    //! nothing written, when the source margin is narrower than half the kernel.
    bool apply(const I& source, I& destination) override
    {
        const int n = m_kernel.getSize();
        const int h = n / 2;
        if (source.getMargin() < h || source.getMargin() < n - 1 - h) return false;
        const int w = std::min(source.getXSize(), destination.getXSize());
        const int ht = std::min(source.getYSize(), destination.getYSize());
        const I* src = &source;
        std::unique_ptr<I> copy;
        if (&source == &destination)
        {
            // Filtering in place reads a copy, margins included.
            copy.reset(new I(source));
            src = copy.get();
        }
        const float* k = m_kernel.getData();
#pragma omp parallel for schedule(static)
        for (int y = 0; y < ht; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                float sum = 0.0f;
                for (int r = 0; r < n; ++r)
                {
                    const tPixel* row = src->getPtr(x - h, y + r - h);
                    const float* kr = k + r * n;
                    for (int c = 0; c < n; ++c) sum += static_cast<float>(row[c]) * kr[c];
                }
                destination.set(x, y, static_cast<tPixel>(static_cast<int>(sum)));
            }
        }
        return true;
    }

private:
    CKernel2D m_kernel;
    double m_sigma = 0.0;
};

}  // namespace tvk::img
