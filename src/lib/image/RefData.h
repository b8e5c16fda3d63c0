#pragma once

#include "image/PixelTypes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace tvk::base
{
//! Handle to a reference-counted block of count elements in one contiguous
//! buffer. Copying a handle shares the block; resizing a shared block detaches
//! the resizing handle.
template <class T>
class CRefData
{
    static_assert(std::is_trivially_copyable_v<T>, "storage elements are moved as bytes");

public:
    using tElement = T;

    CRefData() = default;
    //! Creates a block of count elements.
    explicit CRefData(int count) { resize(count); }
    CRefData(const CRefData& other) : m_block(other.m_block) { addRef(); }
    CRefData& operator=(const CRefData& other)
    {
        if (other.m_block != m_block)
        {
            CRefData copy(other);
            std::swap(m_block, copy.m_block);
        }
        return *this;
    }
    ~CRefData() { release(); }

    //! Gives the handle a block of count elements (kept, reallocated or new).
    void resize(int count);
    //! Gives the handle a new block of count elements, every one 0 (fresh pages of a
    //! large block are zeroed by the system when first touched).
    void resizeZeroed(int count);
    //! Drops this handle's reference; the last one frees the block.
    void release();
    //! Shares the block of another handle.
    void makeRef(const CRefData& other) { *this = other; }
    //! Sets every element of the block.
    T fill(T value)
    {
        if (m_block) std::fill_n(m_block->data, m_block->count, value);
        return value;
    }

    int getCount() const { return m_block ? m_block->count : 0; }
    //! Number of handles sharing the block, 0 without a block.
    int getReferences() const { return m_block ? m_block->references : 0; }
    bool hasBlock() const { return m_block != nullptr; }
    bool sharesWith(const CRefData& other) const { return m_block && m_block == other.m_block; }

    T& at(int i) { return m_block->data[i]; }
    const T& at(int i) const { return m_block->data[i]; }
    T* getPtr(int i = 0) { return m_block->data + i; }
    const T* getPtr(int i = 0) const { return m_block->data + i; }
    //! Pointer to element i and, in run, how many elements follow contiguously.
    T* getRun(int i, int& run) const
    {
        run = m_block->count - i;
        return m_block->data + i;
    }

    //! One buffer: any two elements are reachable from one pointer.
    static bool samePart(int, int) { return true; }

private:
    struct SBlock
    {
        int count;
        T* data;
        int references;
    };

    void addRef()
    {
        if (m_block) ++m_block->references;
    }
    static T* allocate(int count, bool zeroed = false);
    // Out of line: inlined, the compiler cannot follow the count and warns of use after free.
    [[gnu::noinline]] static void destroyBlock(SBlock* block);

    SBlock* m_block = nullptr;
};

template <class T>
T* CRefData<T>::allocate(int count, bool zeroed)
{
    if (count < 0) throw tvk::img::CBadAllocation();
    const std::size_t bytes = std::max<std::size_t>(1, std::size_t(count) * sizeof(T));
    void* p = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!p) throw tvk::img::CBadAllocation();
    return static_cast<T*>(p);
}

template <class T>
void CRefData<T>::resize(int count)
{
    if (count < 0) throw tvk::img::CBadAllocation();
    if (m_block && m_block->references < 2)
    {
        if (count > m_block->count || count < (m_block->count >> 1))
        {
            void* p = std::realloc(m_block->data,
                                   std::max<std::size_t>(1, std::size_t(count) * sizeof(T)));
            if (!p) throw tvk::img::CBadAllocation();
            m_block->data = static_cast<T*>(p);
        }
        m_block->count = count;
        return;
    }
    SBlock* block = new (std::nothrow) SBlock{count, nullptr, 1};
    if (!block) throw tvk::img::CBadAllocation();
    try
    {
        block->data = allocate(count);
    }
    catch (...)
    {
        delete block;
        throw;
    }
    // A shared block stays with its other handles; its contents are not carried over.
    release();
    m_block = block;
}

template <class T>
void CRefData<T>::resizeZeroed(int count)
{
    if (count < 0) throw tvk::img::CBadAllocation();
    SBlock* block = new (std::nothrow) SBlock{count, nullptr, 1};
    if (!block) throw tvk::img::CBadAllocation();
    try
    {
        block->data = allocate(count, true);
    }
    catch (...)
    {
        delete block;
        throw;
    }
    release();
    m_block = block;
}

template <class T>
void CRefData<T>::release()
{
    if (!m_block) return;
    SBlock* block = m_block;
    m_block = nullptr;
    if (--block->references <= 0) destroyBlock(block);
}

template <class T>
void CRefData<T>::destroyBlock(SBlock* block)
{
    std::free(block->data);
    delete block;
}

}  // namespace tvk::base
