#pragma once

#include "base/Singleton.h"
#include "module/Signal.h"

namespace tvk::mod
{
//! The numbered signals of the program's command and query bus: one instance per number.
template <int N, class R, class A1 = tNull, class A2 = tNull, class A3 = tNull, class A4 = tNull>
class CGlobalSignal : public CSignal<R, A1, A2, A3, A4>,
                      public base::CSingleton<CGlobalSignal<N, R, A1, A2, A3, A4>, 2048>
{
public:
    static constexpr int NUMBER = N;
    //! The plain signal type of this number.
    using TSignal = CSignal<R, A1, A2, A3, A4>;
};

} // namespace tvk::mod
