/*
 * Implements the vertex identity hash and an open-addressing table from hash to the head of a
 * vertex chain linked through m_hashNext. It also holds the list operations of the vertex and edge
 * containers. With merging on, addVertex finds an equal vertex through the table and chain, or
 * appends a new one at the chain tail. The table's size is a power of two and it stays at most
 * half full, which the slot mask and the probe loops rely on.
 */
#include "mesh/MCEntitieS.h"

#include <cmath>
#include <cstring>

namespace mshk
{
std::uint32_t MCVerticeS::hashOf(double x, double y, double z)
{
    // Each coordinate is rounded to the nearest multiple of 1e-9 (0.5 becomes 500000000), and the
    // bytes of that double are sign-extended and shifted into the 32-bit result.
    const double q[3] = {std::floor(x * 1e9 + 0.5), std::floor(y * 1e9 + 0.5),
                         std::floor(z * 1e9 + 0.5)};
    std::uint32_t h = 0;
    for (double v : q)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i)
        {
            const auto b = static_cast<std::uint32_t>(
                static_cast<std::int32_t>(static_cast<std::int8_t>(bits >> (8 * i))));
            h = b ^ (h & 0xFC000000u) ^ (h << 6);
        }
    }
    return h;
}

MCVertex* MCHashHeads::find(std::uint32_t key) const
{
    if (m_slots.empty()) return nullptr;
    // The probe ends at the first free slot; set() keeps at least half the slots free, so one is
    // always reached.
    for (std::size_t i = slotOf(key);; i = (i + 1) & (m_slots.size() - 1))
    {
        const SSlot& s = m_slots[i];
        if (!s.head) return nullptr;
        if (s.key == key) return s.head;
    }
}

void MCHashHeads::set(std::uint32_t key, MCVertex* head)
{
    // Grows before the insert: from empty to 1024 slots, and a table of 1024 slots holds 512 keys,
    // doubling when the 513th arrives.
    if (2 * (m_count + 1) > m_slots.size()) grow();
    for (std::size_t i = slotOf(key);; i = (i + 1) & (m_slots.size() - 1))
    {
        SSlot& s = m_slots[i];
        if (!s.head)
        {
            s = {key, head};
            ++m_count;
            return;
        }
        if (s.key == key)
        {
            s.head = head;
            return;
        }
    }
}

void MCHashHeads::erase(std::uint32_t key)
{
    if (m_slots.empty()) return;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = slotOf(key);
    while (m_slots[i].head && m_slots[i].key != key) i = (i + 1) & mask;
    if (!m_slots[i].head) return;
    // Backward-shift deletion keeps every probe sequence unbroken.
    for (std::size_t j = (i + 1) & mask; m_slots[j].head; j = (j + 1) & mask)
    {
        const std::size_t home = slotOf(m_slots[j].key);
        // The entry at j may fill the hole at i only if its home slot lies outside the cyclic
        // range (i, j]; otherwise moving it would place it before its home and cut its probe
        // sequence.
        const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable)
        {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i].head = nullptr;
    --m_count;
}

void MCHashHeads::clear()
{
    std::vector<SSlot>().swap(m_slots);
    m_count = 0;
}

void MCHashHeads::grow()
{
    std::vector<SSlot> old;
    old.swap(m_slots);
    // Every key is reinserted because slotOf depends on the table size.
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, SSlot{0, nullptr});
    m_count = 0;
    for (const SSlot& s : old)
        if (s.head) set(s.key, s.head);
}

void MCVerticeS::clear()
{
    m_hashMap.clear();
    MCEntitieS<MCVertex>::clear();
}

MCVertex* MCVerticeS::addVertex(double x, double y, double z)
{
    // Without merging no lookup is done: duplicate positions are kept and the vertex hash stays 0.
    if (!m_merging)
    {
        auto* v = new MCVertex(x, y, z);
        append(v);
        return v;
    }
    return addVertex(x, y, z, hashOf(x, y, z));
}

MCVertex* MCVerticeS::addVertex(double x, double y, double z, std::uint32_t hash)
{
    m_key.x = x;
    m_key.y = y;
    m_key.z = z;
    m_key.hash = hash;
    MCVertex* tail = nullptr;
    // Walks the whole chain to remember its tail, so a new vertex goes last and the chain keeps
    // insertion order.
    for (MCVertex* v = m_hashMap.find(m_key.hash); v; v = v->m_hashNext)
    {
        if (v->equals(m_key)) return v;
        tail = v;
    }
    auto* v = new MCVertex(x, y, z);
    v->hash = m_key.hash;
    if (tail)
        tail->m_hashNext = v;
    else
        m_hashMap.set(v->hash, v);
    append(v);
    return v;
}

void MCVerticeS::removeVertex(MCVertex* v)
{
    if (!m_hashMap.empty())
    {
        const std::uint32_t key = v->hashKey();
        MCVertex* prev = nullptr;
        MCVertex* cur = m_hashMap.find(key);
        while (cur && cur != v)
        {
            prev = cur;
            cur = cur->m_hashNext;
        }
        // Throws when the vertex is not found in the chain of its hash.
        if (!cur) throw std::logic_error(QUEUE_REMOVE_ERROR);
        // A successor of a chain head becomes the new head; a head without one takes its key out
        // of the table.
        if (prev)
            prev->m_hashNext = v->m_hashNext;
        else if (v->m_hashNext)
            m_hashMap.set(key, v->m_hashNext);
        else
            m_hashMap.erase(key);
        v->m_hashNext = nullptr;
    }
    unlink(v);
    delete v;
}

void MCVerticeS::removeUnused()
{
    for (MCVertex* v = m_first; v;)
    {
        // Taken before removal, since removeVertex deletes v.
        MCVertex* next = v->getNext();
        if (v->isUnused()) removeVertex(v);
        v = next;
    }
}

void MCVerticeS::numberVertices()
{
    int i = 0;
    for (MCVertex* v = m_first; v; v = v->getNext()) v->index = i++;
}

MCEdgeS::~MCEdgeS() { deleteAll(); }

void MCEdgeS::clear()
{
    MCEntitieS<MCEdge>::clear();
    // deleteAll does not touch vertices, so their edge heads are reset here; triangle heads are
    // left as they are.
    for (MCVertex* v = m_vertices.getFirst(); v; v = v->getNext()) v->m_edgeHead = nullptr;
}

MCEdge* MCEdgeS::addEdge(MCVertex* a, MCVertex* b)
{
    if (MCEdge* e = a->getEdge(b)) return e;
    auto* e = new MCEdge(a, b);
    append(e);
    e->linkToVertices();
    return e;
}

void MCEdgeS::removeEdge(MCEdge* e)
{
    e->unlinkFromVertices();
    unlink(e);
    delete e;
}

}  // namespace mshk
