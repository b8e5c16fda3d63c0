/*
 * Tests how scene nodes built on CObjectObserverOSG and CMultiObjectObserverOSG turn storage
 * invalidations into rebuilds. A change asks the fake canvas for a redraw at once. The rebuild,
 * updateFromStorage, runs only in the next update traversal over the fixture's root, with the
 * flags gathered since the last rebuild. The fixture registers and creates three entries, two
 * holding CFirst and one holding CSecond, and runs each traversal with a new frame number. The
 * cases cover the first-frame build, pairs of entries, a wrong data type, foreign nodes, callbacks
 * a node already has, and invalidations made during a traversal.
 */
#include "core/data/LogCapture.h"

#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "graph/scene/ObjectObserverOSG.h"

#include <gtest/gtest.h>

#include <osg/Group>
#include <osgUtil/UpdateVisitor>

#include <functional>
#include <string>
#include <vector>

namespace fake
{
//! Stands in for a canvas: counts redraw requests.
struct CCanvas
{
    int redraws = 0;
};
// The observer asks its canvas type for redraws through this function, so the tests can count one
// redraw per accepted change.
inline void requestCanvasRedraw(CCanvas* canvas) { ++canvas->redraws; }
}  // namespace fake

namespace
{
struct CFirst : tvk::base::CObject
{
};
struct CSecond : tvk::base::CObject
{
};

// OTHER_FIRST_ID holds a second CFirst, so that nodes can watch a different entry of the same
// type.
enum : int
{
    FIRST_ID = 1,
    SECOND_ID = 2,
    OTHER_FIRST_ID = 3,
};

//! A node that observes one entry the way the scene nodes do.
class CFirstNode : public osg::Group, public scene::CObjectObserverOSG<CFirst, fake::CCanvas>
{
public:
    // Connects to the entry and installs the callback itself, so a test only has to add the node
    // under the root.
    CFirstNode(data::CDataStorage& storage, int id)
    {
        storage.connect(id, this);
        installUpdateCallback(this);
    }
    void updateFromStorage() override
    {
        // Records the flags gathered since the previous rebuild; in the first frame the set is
        // empty.
        history.push_back(getChanges());
        // Lets a test act from inside the update traversal, for example by invalidating an entry.
        if (onUpdate) onUpdate();
    }

    std::vector<data::CEntryFlags> history;
    std::function<void()> onUpdate;
};

//! A node that observes a CFirst and a CSecond entry.
class CPairNode : public osg::Group,
                  public scene::CMultiObjectObserverOSG<CFirst, CSecond, fake::CCanvas>
{
public:
    explicit CPairNode(data::CDataStorage& storage)
    {
        storage.connect(FIRST_ID, this);
        storage.connect(SECOND_ID, this);
        installUpdateCallback(this);
    }
    // which holds a bit for each changed entry, 1 for the first and 2 for the second, so the first
    // frame gives 3.
    void updateFromStorage(int which) override
    {
        calls.push_back(which);
        changesA.push_back(getChangesA());
        changesB.push_back(getChangesB());
    }

    std::vector<int> calls;
    std::vector<data::CEntryFlags> changesA, changesB;
};

data::CEntryFlags flags(std::initializer_list<int> values)
{
    data::CEntryFlags f;
    for (int v : values) f.insert(v);
    return f;
}

class ObjectObserverOSGTest : public ::testing::Test
{
protected:
    ObjectObserverOSGTest()
    {
        storage.setFactory(&factory);
        factory.registerEntry(FIRST_ID, &data::CObjectHolder<CFirst>::create);
        factory.registerEntry(SECOND_ID, &data::CObjectHolder<CSecond>::create);
        factory.registerEntry(OTHER_FIRST_ID, &data::CObjectHolder<CFirst>::create);
        // Getting each entry once creates it through the factory, so later invalidations find an
        // existing entry.
        for (int id : {FIRST_ID, SECOND_ID, OTHER_FIRST_ID}) storage.getEntry(id);
        root = new osg::Group;
    }

    void invalidate(int id, int flag) { storage.invalidate(storage.getEntry(id).entry, flag); }

    //! One frame's update traversal over the root.
    void updateTraversal()
    {
        osgUtil::UpdateVisitor visitor;
        // Each call uses a new traversal number, starting at 1, so each call counts as its own
        // frame.
        visitor.setTraversalNumber(++frame);
        root->accept(visitor);
    }

    data::CStorableFactory factory;
    data::CDataStorage storage;
    osg::ref_ptr<osg::Group> root;
    unsigned frame = 0;
};

}  // namespace

TEST_F(ObjectObserverOSGTest, ANodeBuildsInItsFirstFrameWithoutAnyChange)
{
    osg::ref_ptr<CFirstNode> node = new CFirstNode(storage, FIRST_ID);
    root->addChild(node.get());
    updateTraversal();
    updateTraversal();
    // The second traversal finds nothing to rebuild, so the node builds once, with no flags.
    ASSERT_EQ(node->history.size(), 1u);
    EXPECT_TRUE(node->history[0].empty());
}

TEST_F(ObjectObserverOSGTest, ChangesReachTheNodeOnlyInTheNextUpdateOnceWithAllFlags)
{
    fake::CCanvas canvas;
    osg::ref_ptr<CFirstNode> node = new CFirstNode(storage, FIRST_ID);
    node->setCanvas(&canvas);
    root->addChild(node.get());
    updateTraversal();

    // Each invalidation asks for a redraw at once, two in all, but flags 8 and 0 wait for the next
    // traversal, which gets them together as {0, 8}.
    invalidate(FIRST_ID, 8);
    invalidate(FIRST_ID, 0);
    EXPECT_EQ(canvas.redraws, 2);
    EXPECT_EQ(node->history.size(), 1u);  // nothing rebuilt on the notifying side
    updateTraversal();
    ASSERT_EQ(node->history.size(), 2u);
    EXPECT_EQ(node->history[1], flags({0, 8}));
    // The flags are cleared by the rebuild, so the following traversal does nothing.
    EXPECT_TRUE(node->getChanges().empty());
    updateTraversal();
    EXPECT_EQ(node->history.size(), 2u);
}

TEST_F(ObjectObserverOSGTest, AnObserverWithoutCanvasStillUpdatesInTheNextFrame)
{
    osg::ref_ptr<CFirstNode> node = new CFirstNode(storage, FIRST_ID);
    root->addChild(node.get());
    updateTraversal();
    // Without a canvas no redraw is asked for, yet the change still reaches the next traversal.
    invalidate(FIRST_ID, 4);
    updateTraversal();
    ASSERT_EQ(node->history.size(), 2u);
    EXPECT_EQ(node->history[1], flags({4}));
}

TEST_F(ObjectObserverOSGTest, BothEntriesOfAPairGiveOneUpdateWithBothBits)
{
    fake::CCanvas canvas;
    osg::ref_ptr<CPairNode> node = new CPairNode(storage);
    node->setCanvas(&canvas);
    root->addChild(node.get());
    updateTraversal();
    EXPECT_EQ(node->calls, (std::vector<int>{3}));

    // Trace: the first frame gives 3; SECOND alone with 8 gives 2 and B {8}; then FIRST with 1 and
    // SECOND with 16 give one call, 3, with A {1} and B {8, 16}.
    invalidate(SECOND_ID, 8);
    updateTraversal();
    invalidate(FIRST_ID, 1);
    invalidate(SECOND_ID, 16);
    // One redraw for each of the three invalidations.
    EXPECT_EQ(canvas.redraws, 3);
    updateTraversal();
    EXPECT_EQ(node->calls, (std::vector<int>{3, 2, 3}));
    EXPECT_EQ(node->changesB[1], flags({8}));
    EXPECT_EQ(node->changesA[2], flags({1}));
    EXPECT_EQ(node->changesB[2], flags({8, 16}));  // the entry's history since its last update
    EXPECT_TRUE(node->getChangesA().empty());
    EXPECT_TRUE(node->getChangesB().empty());
}

TEST_F(ObjectObserverOSGTest, AWrongTypeIsLoggedOnEveryChangeAndNeverUpdates)
{
    class CSecondOnFirst : public osg::Group,
                           public scene::CObjectObserverOSG<CSecond, fake::CCanvas>
    {
    public:
        void updateFromStorage() override { ++updates; }
        int updates = 0;
    };
    data::test::CLogCapture log;
    fake::CCanvas canvas;
    osg::ref_ptr<CSecondOnFirst> node = new CSecondOnFirst;
    node->setCanvas(&canvas);
    // The node observes CSecond but is connected to an entry holding CFirst. Each change therefore
    // logs a note, with no redraw and no rebuild scheduled.
    storage.connect(FIRST_ID, node.get());
    CSecondOnFirst::installUpdateCallback(node.get());
    root->addChild(node.get());
    updateTraversal();
    invalidate(FIRST_ID, 0);
    invalidate(FIRST_ID, 0);
    updateTraversal();
    EXPECT_EQ(node->updates, 1);  // the first frame only
    EXPECT_EQ(canvas.redraws, 0);
    const std::string line = "<note> CObjectObserver::changed(): Wrong data type\n";
    EXPECT_EQ(log.text(), line + line);
}

TEST_F(ObjectObserverOSGTest, ACallbackOnANodeOfAnotherKindJustTraverses)
{
    osg::ref_ptr<osg::Group> plain = new osg::Group;
    // On a node that is not an observer, the callback only passes the traversal on to its
    // children; installing on null is accepted.
    CFirstNode::installUpdateCallback(plain.get());
    CFirstNode::installUpdateCallback(nullptr);
    osg::ref_ptr<CFirstNode> child = new CFirstNode(storage, FIRST_ID);
    plain->addChild(child.get());
    root->addChild(plain.get());
    updateTraversal();
    EXPECT_EQ(child->history.size(), 1u);  // reached through the foreign callback
}

TEST_F(ObjectObserverOSGTest, TheCallbackJoinsCallbacksTheNodeAlreadyHas)
{
    struct CCounter : osg::NodeCallback
    {
        int calls = 0;
        void operator()(osg::Node* n, osg::NodeVisitor* nv) override
        {
            ++calls;
            traverse(n, nv);
        }
    };
    osg::ref_ptr<CCounter> counter = new CCounter;
    osg::ref_ptr<CFirstNode> node = new CFirstNode(storage, FIRST_ID);
    node->addUpdateCallback(counter.get());
    // The callback the node already had stays in place: the counter is called once and the node
    // still rebuilds.
    CFirstNode::installUpdateCallback(node.get());
    root->addChild(node.get());
    updateTraversal();
    EXPECT_EQ(counter->calls, 1);
    // Installed twice (constructor and here): still one rebuild per change.
    EXPECT_EQ(node->history.size(), 1u);
}

TEST_F(ObjectObserverOSGTest, AChangeDuringTheUpdateGivesACompleteUpdateNextFrame)
{
    osg::ref_ptr<CFirstNode> node = new CFirstNode(storage, FIRST_ID);
    root->addChild(node.get());
    bool once = true;
    // The node invalidates its own entry while it is being rebuilt. That change does not join the
    // current rebuild, but it causes one more rebuild in the next frame.
    node->onUpdate = [&]
    {
        if (once) invalidate(FIRST_ID, 8);
        once = false;
    };
    updateTraversal();
    updateTraversal();
    ASSERT_EQ(node->history.size(), 2u);
    // Its flags were cleared with the first update: the second one rebuilds everything.
    EXPECT_TRUE(node->history[1].empty());
    updateTraversal();
    EXPECT_EQ(node->history.size(), 2u);
}

TEST_F(ObjectObserverOSGTest, AnInvalidationInsideTheTraversalReachesLaterNodesAtOnce)
{
    osg::ref_ptr<CFirstNode> early = new CFirstNode(storage, OTHER_FIRST_ID);
    osg::ref_ptr<CFirstNode> writer = new CFirstNode(storage, FIRST_ID);
    osg::ref_ptr<CFirstNode> late = new CFirstNode(storage, OTHER_FIRST_ID);
    root->addChild(early.get());
    root->addChild(writer.get());
    root->addChild(late.get());
    updateTraversal();

    invalidate(FIRST_ID, 0);
    // Children are visited in order. writer's rebuild invalidates OTHER_FIRST_ID with 32, so late,
    // visited after writer, rebuilds in the same traversal with {32}. early, already passed,
    // rebuilds in the next frame, where late has nothing left to do.
    writer->onUpdate = [&] { invalidate(OTHER_FIRST_ID, 32); };
    updateTraversal();
    EXPECT_EQ(early->history.size(), 1u);
    ASSERT_EQ(late->history.size(), 2u);
    EXPECT_EQ(late->history[1], flags({32}));
    writer->onUpdate = nullptr;
    updateTraversal();
    EXPECT_EQ(early->history.size(), 2u);
    EXPECT_EQ(late->history.size(), 2u);
}
