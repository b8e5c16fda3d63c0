#pragma once

#include <atomic>

namespace scene
{
class CViewHost;
}

namespace QsVR
{
//! The only two requests the renderer makes of its 3D view: repaint, and home the
//! view. Kept apart so the view is wired in this one place.
class CCanvasLink
{
public:
    //! The view the renderer draws in; not owned, may be null.
    void setHost(scene::CViewHost* host) { m_host.store(host); }
    scene::CViewHost* getHost() const { return m_host.load(); }

    bool isSet() const { return m_host.load() != nullptr; }
    //! Asks the view for a redraw (any thread); nothing when no view is set.
    void refresh() const;
    //! Homes the 3D view; nothing when no view is set.
    void home() const;

private:
    // The preparation thread asks for redraws too.
    std::atomic<scene::CViewHost*> m_host{nullptr};
};

}  // namespace QsVR
