/*
 * Holds a signal's connections in a map keyed by id and calls them in ascending id under the
 * object's lock. connect hands out a CSignalConnection that names the signal by address and the
 * entry by id. While an invoke walk runs, disconnect and disconnectAll only mark entries removed.
 * The outermost walk's SWalk erases the marked entries when it ends, so entries are never erased
 * while a walk is running.
 */
#pragma once

#include "base/Functor.h"
#include "base/Lock.h"

#include <map>
#include <type_traits>

namespace tvk::mod
{
//! Names one connection of one signal; owns nothing.
class CSignalConnection
{
public:
    // A default handle has a null signal, so disconnect, block and unblock ignore it.
    CSignalConnection() = default;
    CSignalConnection(const void* signal, int id) : m_signal(signal), m_id(id) {}
    const void* getSignal() const { return m_signal; }
    int getId() const { return m_id; }
    bool isValid() const { return m_signal != nullptr; }

private:
    // Only compared with the signal's address, never dereferenced.
    const void* m_signal = nullptr;
    int m_id = 0;
};

namespace detail
{
// Only declared; only the TList specialization below is defined.
template <class R, class L>
class CSignalImpl;

template <class R, class... As>
class CSignalImpl<R, base::detail::TList<As...>>
    : public base::CObject, public base::CLibraryLockableObject<CSignalImpl<R, base::detail::TList<As...>>>
{
    using TLockable = base::CLibraryLockableObject<CSignalImpl>;

public:
    using TFunctor = base::detail::CFunctorImpl<R, base::detail::TList<As...>>;

    CSignalImpl() = default;
    CSignalImpl(const CSignalImpl&) = delete;
    CSignalImpl& operator=(const CSignalImpl&) = delete;

    CSignalConnection connect(const TFunctor& f)
    {
        typename TLockable::CLock guard(*this);
        // Ids start at 1 and grow with each connect, so a handle to an erased entry finds nothing,
        // and a new id is larger than any present.
        int id = ++m_lastId;
        // operator[] creates the entry unblocked and not removed.
        m_connections[id].functor = f;
        return CSignalConnection(this, id);
    }

    template <class P, class M>
    CSignalConnection connect(const P& object, M member)
    {
        return connect(TFunctor(object, member));
    }

    void disconnect(const CSignalConnection& c)
    {
        // A handle of another signal or an invalid one is ignored before the lock is taken.
        if (c.getSignal() != this) return;
        typename TLockable::CLock guard(*this);
        auto it = m_connections.find(c.getId());
        if (it == m_connections.end()) return;
        if (m_walks > 0)
        {
            // A running walk may stand on this entry: drop it when the walk ends.
            it->second.removed = true;
            m_hasRemoved = true;
        }
        else
        {
            m_connections.erase(it);
        }
    }

    //! Removes every connection; entries a running walk stands on go when it ends.
    void disconnectAll()
    {
        typename TLockable::CLock guard(*this);
        if (m_walks > 0)
        {
            for (auto& c : m_connections) c.second.removed = true;
            // Stays false on an empty map, so the purge at the walk's end is skipped.
            m_hasRemoved = !m_connections.empty();
        }
        else
        {
            m_connections.clear();
        }
    }

    void block(const CSignalConnection& c) { setBlocked(c, true); }
    void unblock(const CSignalConnection& c) { setBlocked(c, false); }

    //! Calls the unblocked connections in ascending id; answers the last one's result
    //! or R's default when none answers.
    R invoke(As... args)
    {
        typename TLockable::CLock guard(*this);
        // Built after the guard and so destroyed before it: the purge still runs under the lock.
        SWalk walk(*this);
        if constexpr (std::is_void_v<R>)
        {
            for (auto it = m_connections.begin(); it != m_connections.end();)
            {
                const int id = it->first;
                if (!it->second.blocked && !it->second.removed) it->second.functor(args...);
                // Steps to the next larger key instead of advancing the iterator held across the
                // handler call; connections a handler adds have larger ids, so this same walk
                // reaches them.
                it = m_connections.upper_bound(id);
            }
        }
        else
        {
            // R must be default-constructible; this value is returned when no live, unblocked
            // connection exists.
            R result = R();
            for (auto it = m_connections.begin(); it != m_connections.end();)
            {
                const int id = it->first;
                // Each answer overwrites the one before, so the highest id's result is returned.
                if (!it->second.blocked && !it->second.removed) result = it->second.functor(args...);
                it = m_connections.upper_bound(id);
            }
            return result;
        }
    }

    //! Number of live connections.
    int getNumOfConnections() const
    {
        typename TLockable::CLock guard(*this);
        int n = 0;
        for (const auto& c : m_connections)
            if (!c.second.removed) ++n;
        return n;
    }

private:
    struct SConnection
    {
        TFunctor functor;
        bool blocked = false;
        bool removed = false;
    };

    // Counts nested walks; the outermost one purges entries disconnected meanwhile,
    // also when a handler throws.
    struct SWalk
    {
        // Nested invoke calls on the same signal each add one level.
        explicit SWalk(CSignalImpl& s) : signal(s) { ++signal.m_walks; }
        ~SWalk()
        {
            // Runs during unwinding as well, so marked entries are purged even when a handler
            // throws.
            if (--signal.m_walks == 0 && signal.m_hasRemoved)
            {
                for (auto it = signal.m_connections.begin(); it != signal.m_connections.end();)
                    it = it->second.removed ? signal.m_connections.erase(it) : std::next(it);
                signal.m_hasRemoved = false;
            }
        }
        CSignalImpl& signal;
    };

    void setBlocked(const CSignalConnection& c, bool blocked)
    {
        if (c.getSignal() != this) return;
        typename TLockable::CLock guard(*this);
        auto it = m_connections.find(c.getId());
        // A removed entry keeps its blocked state; blocking or unblocking it has no effect.
        if (it != m_connections.end() && !it->second.removed) it->second.blocked = blocked;
    }

    std::map<int, SConnection> m_connections;
    int m_lastId = 0;
    // Depth of invoke calls now running; disconnects only mark entries while it is above 0.
    int m_walks = 0;
    // Set when some entry is marked removed; cleared by the purge.
    bool m_hasRemoved = false;
};
} // namespace detail

//! Signal with result R and up to four arguments (unused places are tvk::tNull).
template <class R, class A1 = tNull, class A2 = tNull, class A3 = tNull, class A4 = tNull>
class CSignal : public detail::CSignalImpl<R, typename base::detail::Args<A1, A2, A3, A4>::type>
{
public:
    using TFunctor = base::CFunctor<R, A1, A2, A3, A4>;
};

} // namespace tvk::mod
