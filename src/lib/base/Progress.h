#pragma once

#include "base/Functor.h"

namespace tvk::mod
{
//! Base of long operations that report progress and can be cancelled.
class CProgress
{
public:
    using TProgressFunc = base::CFunctor<bool, int, int>;

    CProgress() : m_progressFunc(&defaultProgress) {}
    virtual ~CProgress() = default;

    void setProgressFunc(const TProgressFunc& f) { m_progressFunc = f; }
    void resetProgressFunc() { m_progressFunc = TProgressFunc(&defaultProgress); }
    const TProgressFunc& getProgressFunc() const { return m_progressFunc; }

    //! Counts one step; false when the callback asks to stop.
    bool progress() { return m_progressFunc(++m_counter, m_max); }
    //! Asks the callback without counting a step (for work that has no share of the
    //! bar); false when it asks to stop.
    bool poll() { return m_progressFunc(m_counter, m_max); }

    int getCounter() const { return m_counter; }
    void setCounter(int counter) { m_counter = counter; }
    int getMax() const { return m_max; }
    void setMax(int max) { m_max = max; }

    //! Restores the default callback when the operation ends in any way.
    class CResetGuard
    {
    public:
        explicit CResetGuard(CProgress* p) : m_progress(p) {}
        ~CResetGuard() { m_progress->resetProgressFunc(); }
        CResetGuard(const CResetGuard&) = delete;
        CResetGuard& operator=(const CResetGuard&) = delete;

    private:
        CProgress* m_progress;
    };

private:
    static bool defaultProgress(int, int) { return true; }

    int m_counter = 0;
    int m_max = -1;
    TProgressFunc m_progressFunc;
};

}  // namespace tvk::mod
