#pragma once

#include "base/Object.h"

#include <cstddef>
#include <new>
#include <vector>

namespace seg
{
//! Sample kind of the tissue segmentation: one density value per sample.
struct CVoxelValue
{
    using tValue = double;
};

//! Allocator of 16-byte aligned storage for sample arrays.
template <class T>
struct CAlignedAllocator
{
    using value_type = T;
    static constexpr std::size_t ALIGNMENT = 16;

    CAlignedAllocator() = default;
    template <class U>
    CAlignedAllocator(const CAlignedAllocator<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(ALIGNMENT)));
    }
    void deallocate(T* p, std::size_t) noexcept
    {
        ::operator delete(p, std::align_val_t(ALIGNMENT));
    }
    template <class U>
    bool operator==(const CAlignedAllocator<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const CAlignedAllocator<U>&) const
    {
        return false;
    }
};

//! The samples of one tissue class, in the order they were added.
template <class TKind>
class CTrainingSet : public tvk::base::CObject
{
public:
    using tValue = typename TKind::tValue;

    void add(tValue value) { m_samples.push_back(value); }
    //! Size 0; the storage is kept for the next strokes.
    void clear() { m_samples.clear(); }
    //! Keeps the first count samples; a set of no more than count stays as it is.
    void truncate(int count)
    {
        if (count >= 0 && count < getSize()) m_samples.resize(static_cast<std::size_t>(count));
    }
    //! Appends count samples from values.
    void append(const tValue* values, int count)
    {
        m_samples.insert(m_samples.end(), values, values + count);
    }
    int getSize() const { return static_cast<int>(m_samples.size()); }
    bool isEmpty() const { return m_samples.empty(); }
    tValue operator[](int i) const { return m_samples[static_cast<std::size_t>(i)]; }
    const tValue* getPtr() const { return m_samples.data(); }

private:
    std::vector<tValue, CAlignedAllocator<tValue>> m_samples;
};

}  // namespace seg
