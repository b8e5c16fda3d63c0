#pragma once

#include <algorithm>
#include <cstring>

namespace tvk::img
{
//! Calls fn(pointer, k, done) for each stretch of n consecutive storage
//! elements from index on that lies inside one part; done counts the elements
//! of the earlier stretches.
template <class Storage, class Fn>
void forEachRun(Storage& storage, int index, int n, Fn fn)
{
    int done = 0;
    while (done < n)
    {
        int run = 0;
        auto* p = storage.getRun(index + done, run);
        const int k = std::min(n - done, run);
        if (k <= 0) return;
        fn(p, k, done);
        done += k;
    }
}

//! Copies n consecutive elements between two storages of the same element
//! type, one block copy per stretch that lies inside a part of both.
template <class SrcStorage, class DstStorage>
void copyElements(const SrcStorage& src, int srcIndex, DstStorage& dst, int dstIndex, int n)
{
    using T = typename DstStorage::tElement;
    forEachRun(dst, dstIndex, n,
               [&](T* d, int k, int done)
               {
                   forEachRun(src, srcIndex + done, k,
                              [&](const T* s, int ks, int doneS)
                              { std::memmove(d + doneS, s, std::size_t(ks) * sizeof(T)); });
               });
}

//! Copies n consecutive storage elements into a plain array.
template <class Storage, class T>
void readElements(const Storage& src, int index, T* out, int n)
{
    forEachRun(src, index, n,
               [&](const T* s, int k, int done)
               { std::memcpy(out + done, s, std::size_t(k) * sizeof(T)); });
}

//! Copies n values of a plain array into consecutive storage elements.
template <class Storage, class T>
void writeElements(Storage& dst, int index, const T* in, int n)
{
    forEachRun(dst, index, n,
               [&](T* d, int k, int done)
               { std::memcpy(d, in + done, std::size_t(k) * sizeof(T)); });
}

}  // namespace tvk::img
