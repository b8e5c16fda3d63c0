#pragma once

#include "base/Progress.h"

namespace mshk
{
//! Asks a progress callback once every `period` steps of a pass whose steps are too
//! small to report each, so that a cancel is seen after a bounded amount of work
//! whatever the size of the mesh.
class MCPoll
{
public:
    //! Steps between two questions: some milliseconds of the cheapest passes.
    static constexpr int PERIOD = 1 << 12;

    //! counting: each question moves the owner's bar one step; otherwise it is
    //! asked with the bar where it is.
    explicit MCPoll(tvk::mod::CProgress& owner, bool counting = true, int period = PERIOD)
        : m_owner(owner), m_period(period), m_counting(counting)
    {
    }

    //! One step done; false once the callback has asked to stop.
    bool step()
    {
        if (++m_steps < m_period) return true;
        m_steps = 0;
        return m_counting ? m_owner.progress() : m_owner.poll();
    }

private:
    tvk::mod::CProgress& m_owner;
    const int m_period;
    const bool m_counting;
    int m_steps = 0;
};

}  // namespace mshk
