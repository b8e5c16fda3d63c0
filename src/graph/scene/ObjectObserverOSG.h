#pragma once

#include "data/storage/EntryObserver.h"
#include "graph/scene/ViewHost.h"

#include <osg/Node>
#include <osg/NodeCallback>
#include <osg/NodeVisitor>

// How a storage change reaches a scene node: the observer (a base of the node)
// only records the entry's version and change flags and asks its canvas for a
// redraw; the update callback installed on the node compares versions in the next
// frame's update traversal and lets the node rebuild itself from the storage, once
// however many changes came in between.
//
// A node class derives from one of the observer forms, connects itself with
// data::CDataStorage::connect for each watched entry, calls installUpdateCallback
// on itself, sets its canvas and implements updateFromStorage, which reads the
// entry through data::CObjectPtr (flags data::ENTRY_READ) and may look at
// getChanges() to rebuild less. An empty flag history means: rebuild everything.

namespace scene
{
//! Raises the view's redraw request; callable from any thread.
inline void requestCanvasRedraw(CViewHost* view)
{
    if (view) view->requestRedraw();
}

template <class O>
class CUpdateFromStorageCallback;
template <class O>
class CUpdateFromStorageMultiCallback;

//! Scene form of the one-entry observer. Changes between two frames accumulate
//! their flags (the data form keeps only the last change's).
template <class T, class TCanvas = scene::CViewHost>
class CObjectObserverOSG : public data::CObjectObserver<T>
{
public:
    using CLock = typename data::CObjectObserver<T>::CLock;

    //! The canvas asked to redraw on every change; not owned, may be null.
    void setCanvas(TCanvas* canvas) { m_canvas = canvas; }
    TCanvas* getCanvas() const { return m_canvas; }

    void objectChanged(T*) override
    {
        if (m_canvas) requestCanvasRedraw(m_canvas);
    }

    void setChanges(const data::CEntryFlags& flags) override
    {
        CLock guard(this);
        if (&flags != &this->m_changes) this->m_changes.insert(flags);
    }

    //! Re-reads the entry and brings the node up to date; called only by the
    //! update callback, in the update traversal.
    virtual void updateFromStorage() = 0;

    //! Installs the update callback on node (the node deriving from this observer).
    static void installUpdateCallback(osg::Node* node)
    {
        if (node) node->addUpdateCallback(new CUpdateFromStorageCallback<CObjectObserverOSG>);
    }

protected:
    TCanvas* m_canvas = nullptr;
};

//! Scene form of the two-entry observer; `which` bit 1 stands for the A entry,
//! bit 2 for the B entry.
template <class A, class B, class TCanvas = scene::CViewHost>
class CMultiObjectObserverOSG : public data::CMultiObjectObserver<A, B>
{
    using TBase = data::CMultiObjectObserver<A, B>;

public:
    using CLock = typename TBase::CLock;

    void setCanvas(TCanvas* canvas) { m_canvas = canvas; }
    TCanvas* getCanvas() const { return m_canvas; }

    void objectChanged(B*) override
    {
        if (m_canvas) requestCanvasRedraw(m_canvas);
    }
    void objectChanged(A*) override
    {
        if (m_canvas) requestCanvasRedraw(m_canvas);
    }

    void setChanges(const data::CEntryFlags& flags, int which) override
    {
        CLock guard(this);
        if ((which & TBase::FIRST) && &flags != &this->m_changesA) this->m_changesA.insert(flags);
        if ((which & TBase::SECOND) && &flags != &this->m_changesB) this->m_changesB.insert(flags);
    }

    //! Re-reads the entries named by which (1, 2 or 3) and updates the node.
    virtual void updateFromStorage(int which) = 0;

    static void installUpdateCallback(osg::Node* node)
    {
        if (node)
            node->addUpdateCallback(new CUpdateFromStorageMultiCallback<CMultiObjectObserverOSG>);
    }

protected:
    TCanvas* m_canvas = nullptr;
};

//! Update callback of a node that is a one-entry observer O.
template <class O>
class CUpdateFromStorageCallback : public osg::NodeCallback
{
public:
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override
    {
        if (auto* observer = dynamic_cast<O*>(node))
        {
            const int seen = observer->getSeenVersion();
            if (seen != observer->getAppliedVersion())
            {
                // Marked first: a change arriving during the update leaves the
                // versions different, so the next frame updates again.
                observer->setAppliedVersion(seen);
                observer->updateFromStorage();
                observer->clearChanges();
            }
        }
        traverse(node, nv);
    }
};

//! Update callback of a node that is a two-entry observer O.
template <class O>
class CUpdateFromStorageMultiCallback : public osg::NodeCallback
{
public:
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override
    {
        if (auto* observer = dynamic_cast<O*>(node))
        {
            int which = 0;
            const int seenA = observer->getSeenVersionA();
            if (seenA != observer->getAppliedVersionA())
            {
                observer->setAppliedVersionA(seenA);
                which |= O::FIRST;
            }
            const int seenB = observer->getSeenVersionB();
            if (seenB != observer->getAppliedVersionB())
            {
                observer->setAppliedVersionB(seenB);
                which |= O::SECOND;
            }
            if (which != 0)
            {
                observer->updateFromStorage(which);
                observer->clearChanges(which);
            }
        }
        traverse(node, nv);
    }
};

}  // namespace scene
