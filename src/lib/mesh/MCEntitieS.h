#pragma once

#include "mesh/MCEntity.h"
#include "base/Serializable.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace mshk
{
//! Text of the queue and hash map inconsistency.
constexpr const char* QUEUE_REMOVE_ERROR =
    "Chyba mazani entity podle klice z fronty, neni ve fronte";

//! Doubly linked list of entities in insertion order.
template <class T>
class MCList
{
public:
    MCList() = default;
    MCList(const MCList&) = delete;
    MCList& operator=(const MCList&) = delete;
    virtual ~MCList() = default;

    int getCount() const { return m_count; }
    T* getFirst() const { return m_first; }
    T* getLast() const { return m_last; }

protected:
    void append(T* e)
    {
        e->m_prev = m_last;
        e->m_next = nullptr;
        if (m_last)
            m_last->m_next = e;
        else
            m_first = e;
        m_last = e;
        ++m_count;
    }
    void unlink(T* e)
    {
        if (e->m_prev)
            e->m_prev->m_next = e->m_next;
        else
            m_first = e->m_next;
        if (e->m_next)
            e->m_next->m_prev = e->m_prev;
        else
            m_last = e->m_prev;
        e->m_prev = e->m_next = nullptr;
        --m_count;
    }
    //! Moves every element of other, in order, to the end of this list.
    void spliceBack(MCList& other)
    {
        if (!other.m_first) return;
        if (m_last)
        {
            m_last->m_next = other.m_first;
            other.m_first->m_prev = m_last;
        }
        else
            m_first = other.m_first;
        m_last = other.m_last;
        m_count += other.m_count;
        other.m_first = other.m_last = nullptr;
        other.m_count = 0;
    }
    void swapContent(MCList& other)
    {
        std::swap(m_count, other.m_count);
        std::swap(m_first, other.m_first);
        std::swap(m_last, other.m_last);
    }
    //! Deletes every entity without touching anything else.
    void deleteAll()
    {
        // A mesh frees millions of entities at once: their blocks go back to the
        // pool a batch per lock, and the next entity's load is under way while one
        // is given back.
        static_assert(std::is_final_v<T>, "a block holds a T, no larger object");
        typename T::CBatchRelease blocks(sizeof(T));
        for (T* e = m_first; e;)
        {
            T* next = e->getNext();
            e->~T();
            blocks.release(e);
            e = next;
        }
        m_first = m_last = nullptr;
        m_count = 0;
    }

    std::int32_t m_count = 0;
    T* m_first = nullptr;
    T* m_last = nullptr;
};

//! Container of entities with a cost-ordered queue (equal keys leave in insertion order).
template <class T>
class MCEntitieS : public MCList<T>
{
public:
    using tQueue = std::multimap<double, T*>;

    ~MCEntitieS() override { this->deleteAll(); }

    //! Deletes every entity and empties the queue.
    virtual void clear()
    {
        m_queue.clear();
        this->deleteAll();
    }

    void toVector(std::vector<T*>& out) const
    {
        out.clear();
        out.reserve(this->m_count);
        for (T* e = this->m_first; e; e = e->getNext()) out.push_back(e);
    }

    //! Inserts after every element of equal key.
    void queueInsert(double key, T* e) { m_queue.emplace(key, e); }
    //! Removes the pair (key, e); nothing on an empty queue, std::logic_error when absent.
    void queueRemove(double key, T* e)
    {
        if (m_queue.empty()) return;
        auto range = m_queue.equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (it->second == e)
            {
                m_queue.erase(it);
                return;
            }
        }
        throw std::logic_error(QUEUE_REMOVE_ERROR);
    }
    //! Empties the queue, then inserts every entity in list order under its cost.
    void rebuildQueue()
    {
        m_queue.clear();
        for (T* e = this->m_first; e; e = e->getNext())
            m_queue.emplace_hint(m_queue.end(), e->cost, e);
    }
    void swapContent(MCEntitieS& other)
    {
        MCList<T>::swapContent(other);
        m_queue.swap(other.m_queue);
    }
    tQueue& getQueue() { return m_queue; }
    const tQueue& getQueue() const { return m_queue; }

protected:
    tQueue m_queue;
};

//! Heads of the vertex chains per identity hash: open addressing with linear
//! probing (a node per vertex in a standard map costs more than the look-up).
class MCHashHeads
{
public:
    MCVertex* find(std::uint32_t key) const;
    void prefetch(std::uint32_t key) const
    {
        if (!m_slots.empty()) __builtin_prefetch(&m_slots[slotOf(key)]);
    }
    //! Sets the head of the key's chain, adding the key when it is new.
    void set(std::uint32_t key, MCVertex* head);
    void erase(std::uint32_t key);
    bool empty() const { return m_count == 0; }
    void clear();
    void swap(MCHashHeads& other)
    {
        m_slots.swap(other.m_slots);
        std::swap(m_count, other.m_count);
    }

private:
    struct SSlot
    {
        std::uint32_t key;
        MCVertex* head;  // null: free
    };
    std::size_t slotOf(std::uint32_t key) const
    {
        // The identity hash mixes little into its low bits: spread it first.
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (m_slots.size() - 1);
    }
    void grow();

    std::vector<SSlot> m_slots;
    std::size_t m_count = 0;
};

//! The vertices of a mesh, with optional identity look-up by position.
class MCVerticeS : public MCEntitieS<MCVertex>, public tvk::mod::CSerializable
{
public:
    explicit MCVerticeS(bool merging = false) : m_merging(merging) {}

    void clear() override;

    //! A new vertex, or with merging on the existing vertex at that position.
    MCVertex* addVertex(double x, double y, double z);
    MCVertex* addVertex(const MCVector3D& p) { return addVertex(p.x, p.y, p.z); }
    //! As addVertex with merging on, the hash of the position already known.
    MCVertex* addVertex(double x, double y, double z, std::uint32_t hash);
    //! Hints that a position of this hash is looked up soon (table slot, then chain head).
    void prefetchSlot(std::uint32_t hash) const { m_hashMap.prefetch(hash); }
    void prefetchChain(std::uint32_t hash) const
    {
        if (const MCVertex* v = m_hashMap.find(hash)) __builtin_prefetch(v);
    }
    //! Takes the vertex out of the hash map and the list and deletes it.
    void removeVertex(MCVertex* v);
    //! Removes every vertex without edges and triangles.
    void removeUnused();
    //! Sets each vertex's index to its list position.
    void numberVertices();

    void swapContent(MCVerticeS& other)
    {
        MCEntitieS<MCVertex>::swapContent(other);
        m_hashMap.swap(other.m_hashMap);
    }
    //! Moves the vertices of other, in order, behind these; neither container
    //! may have merging on (the moved vertices are not looked up by position).
    void spliceBack(MCVerticeS& other) { MCEntitieS<MCVertex>::spliceBack(other); }
    bool getMerging() const { return m_merging; }
    void setMerging(bool merging) { m_merging = merging; }

    //! Identity hash of a position.
    static std::uint32_t hashOf(double x, double y, double z);

private:
    bool m_merging;
    MCVertex m_key;
    // Hash to the first vertex of a chain in insertion order.
    MCHashHeads m_hashMap;
};

//! The edges of a mesh; holds the vertex container.
class MCEdgeS : public MCEntitieS<MCEdge>, public tvk::mod::CSerializable
{
public:
    ~MCEdgeS() override;
    //! Deletes the edges and empties every vertex's edge ring.
    void clear() override;

    //! The existing edge a-b (either direction) or a new one.
    MCEdge* addEdge(MCVertex* a, MCVertex* b);
    //! Unlinks the edge from the list and its vertices and deletes it.
    void removeEdge(MCEdge* e);

    void swapContent(MCEdgeS& other)
    {
        MCEntitieS<MCEdge>::swapContent(other);
        m_vertices.swapContent(other.m_vertices);
    }
    MCVerticeS& getVertices() { return m_vertices; }
    const MCVerticeS& getVertices() const { return m_vertices; }

private:
    friend class MCDecimation;
    MCVerticeS m_vertices;
};

}  // namespace mshk
