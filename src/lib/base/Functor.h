/*
 * Builds copyable callables over free functions and member functions of up to four arguments. Args
 * drops the tNull fillers from the signature, and the resulting TList selects the CFunctorBaseImpl
 * specialisation whose call and clone CFuncHandlerImpl and CMemFuncHandlerImpl implement.
 * CFunctorImpl holds one heap handler, gives each copy its own clone of it, and deletes the
 * handler it owns. CFunctor is the public form, with four argument places that default to tNull.
 */
#pragma once

#include "base/Object.h"

#include <utility>

namespace tvk
{
namespace base
{
namespace detail
{
template <class... Ts>
struct TList
{
};

template <class L, class T>
struct PushIf;
template <class... Ts, class T>
struct PushIf<TList<Ts...>, T>
{
    using type = TList<Ts..., T>;
};
// A tNull place adds nothing, so Args<int, int, tNull, tNull> gives TList<int, int>, and
// CFunctor<bool, int, int> calls take two ints.
template <class... Ts>
struct PushIf<TList<Ts...>, tNull>
{
    using type = TList<Ts...>;
};

//! The argument places of a signature without its tNull fillers.
template <class A1, class A2, class A3, class A4>
struct Args
{
    using type = typename PushIf<
        typename PushIf<typename PushIf<typename PushIf<TList<>, A1>::type, A2>::type, A3>::type,
        A4>::type;
};

template <class R, class L>
class CFunctorBaseImpl;
template <class R, class... As>
class CFunctorBaseImpl<R, TList<As...>>
{
public:
    virtual R call(As... args) = 0;
    // clone returns a new heap copy that the caller owns, which is how CFunctorImpl copies a
    // handler without knowing its type.
    virtual CFunctorBaseImpl* clone() const = 0;
    virtual ~CFunctorBaseImpl() = default;
};

template <class R, class L>
class CFuncHandlerImpl;
template <class R, class... As>
class CFuncHandlerImpl<R, TList<As...>> : public CFunctorBaseImpl<R, TList<As...>>
{
public:
    using TFunc = R (*)(As...);
    explicit CFuncHandlerImpl(TFunc f) : m_func(f) {}
    // std::forward<As> on by-value parameters moves a non-reference argument on and passes a
    // reference argument through unchanged.
    R call(As... args) override { return m_func(std::forward<As>(args)...); }
    CFuncHandlerImpl* clone() const override { return new CFuncHandlerImpl(*this); }

private:
    TFunc m_func;
};

// P is a plain object pointer or a reference-counting pointer such as
// osg::ref_ptr, whose copies hold their own reference.
template <class P, class M, class R, class L>
class CMemFuncHandlerImpl;
template <class P, class M, class R, class... As>
class CMemFuncHandlerImpl<P, M, R, TList<As...>> : public CFunctorBaseImpl<R, TList<As...>>
{
public:
    CMemFuncHandlerImpl(const P& object, M member) : m_object(object), m_member(member) {}
    // Dereferencing with * works for a plain pointer and for a reference-counting pointer alike;
    // the member pointer is then applied to the pointee.
    R call(As... args) override { return ((*m_object).*m_member)(std::forward<As>(args)...); }
    CMemFuncHandlerImpl* clone() const override { return new CMemFuncHandlerImpl(*this); }

private:
    P m_object;
    M m_member;
};

template <class R, class L>
class CFunctorImpl;
template <class R, class... As>
class CFunctorImpl<R, TList<As...>>
{
public:
    using TBase = CFunctorBaseImpl<R, TList<As...>>;

    CFunctorImpl() = default;
    // Not explicit, so a plain function pointer converts to a functor, as in
    // CProgress(&defaultProgress).
    CFunctorImpl(R (*f)(As...)) : m_handler(new CFuncHandlerImpl<R, TList<As...>>(f)), m_owned(true) {}
    template <class P, class M>
    CFunctorImpl(const P& object, M member)
        : m_handler(new CMemFuncHandlerImpl<P, M, R, TList<As...>>(object, member)), m_owned(true)
    {
    }
    // Copying an empty functor leaves the copy empty and unowned; otherwise the copy owns its own
    // clone.
    CFunctorImpl(const CFunctorImpl& other)
        : m_handler(other.m_handler ? other.m_handler->clone() : nullptr), m_owned(m_handler != nullptr)
    {
    }
    CFunctorImpl& operator=(const CFunctorImpl& other)
    {
        if (this == &other) return *this;
        // The clone is made before the old handler is deleted, so if cloning throws, this functor
        // still holds its old handler.
        TBase* clone = other.m_handler ? other.m_handler->clone() : nullptr;
        if (m_owned) delete m_handler;
        m_handler = clone;
        m_owned = clone != nullptr;
        return *this;
    }
    ~CFunctorImpl()
    {
        if (m_owned) delete m_handler;
    }

    // Precondition: the functor is not empty, because the handler is called without a null check.
    R operator()(As... args) const { return m_handler->call(std::forward<As>(args)...); }
    bool empty() const { return m_handler == nullptr; }

private:
    TBase* m_handler = nullptr;
    // In every constructor and assignment shown, m_owned is true exactly when m_handler is
    // non-null.
    bool m_owned = false;
};
} // namespace detail

//! Abstract handler of a functor: call, clone, delete.
template <class R, class A1 = tNull, class A2 = tNull, class A3 = tNull, class A4 = tNull>
using CFunctorBase = detail::CFunctorBaseImpl<R, typename detail::Args<A1, A2, A3, A4>::type>;

template <class R, class A1 = tNull, class A2 = tNull, class A3 = tNull, class A4 = tNull>
using CFuncHandler = detail::CFuncHandlerImpl<R, typename detail::Args<A1, A2, A3, A4>::type>;

template <class P, class M, class R, class A1 = tNull, class A2 = tNull, class A3 = tNull,
          class A4 = tNull>
using CMemFuncHandler =
    detail::CMemFuncHandlerImpl<P, M, R, typename detail::Args<A1, A2, A3, A4>::type>;

//! Callable over a free function or a member function of an object; copies clone their handler.
template <class R, class A1 = tNull, class A2 = tNull, class A3 = tNull, class A4 = tNull>
class CFunctor : public detail::CFunctorImpl<R, typename detail::Args<A1, A2, A3, A4>::type>
{
    using TImpl = detail::CFunctorImpl<R, typename detail::Args<A1, A2, A3, A4>::type>;

public:
    using TImpl::TImpl;
    // Gives an empty functor; the inherited constructors take a function pointer, or an object
    // pointer with a member pointer.
    CFunctor() = default;
};

} // namespace base
} // namespace tvk
