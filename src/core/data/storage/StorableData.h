#pragma once

#include "base/Object.h"
#include "base/SharedPtr.h"
#include "data/storage/EntryFlags.h"
#include "base/Serializable.h"

#include <type_traits>
#include <utility>

namespace tvk::mod
{
class CChannelSerializer;
}

namespace data
{
class CDataStorage;
class CStorageEntry;

//! Serializer handed to the stored forms of entries.
using tSerializer = tvk::mod::CChannelSerializer;

//! What a storage entry holds.
class CStorableData : public tvk::base::CObject
{
public:
    ~CStorableData() override = default;
    //! Takes in the entry's change record; only the pending update calls it.
    virtual void update(const CEntryChanges& changes) = 0;
    //! Sets the held object to its defaults.
    virtual void reset() = 0;
    //! Whether a change of entry, one this entry depends on, spreads to this entry.
    virtual bool acceptsChange(CStorageEntry* entry) = 0;
    //! Whether the held object holds data worth saving in a workspace.
    virtual bool hasData() = 0;
    virtual void serialize(tSerializer& s) = 0;
    virtual void deserialize(tSerializer& s) = 0;
    //! Tells the held object which storage holds it, once, when its entry is created:
    //! an object that reaches other entries reaches those of its own storage.
    virtual void attach(CDataStorage& storage) { (void)storage; }
};

namespace detail
{
template <class T, class = void>
struct HasUpdate : std::false_type
{
};
template <class T>
struct HasUpdate<
    T, std::void_t<decltype(std::declval<T&>().update(std::declval<const CEntryChanges&>()))>>
    : std::true_type
{
};
template <class T, class = void>
struct HasReset : std::false_type
{
};
template <class T>
struct HasReset<T, std::void_t<decltype(std::declval<T&>().reset())>> : std::true_type
{
};
template <class T, class = void>
struct HasHasData : std::false_type
{
};
template <class T>
struct HasHasData<T, std::void_t<decltype(bool(std::declval<T&>().hasData()))>> : std::true_type
{
};
template <class T, class = void>
struct HasAcceptsChange : std::false_type
{
};
template <class T>
struct HasAcceptsChange<T, std::void_t<decltype(bool(std::declval<T&>().acceptsChange(
                               std::declval<CStorageEntry*>())))>> : std::true_type
{
};
template <class T, class = void>
struct HasSerialize : std::false_type
{
};
template <class T>
struct HasSerialize<
    T, std::void_t<decltype(std::declval<T&>().serialize(std::declval<tSerializer&>()))>>
    : std::true_type
{
};
template <class T, class = void>
struct HasDeserialize : std::false_type
{
};
template <class T>
struct HasDeserialize<
    T, std::void_t<decltype(std::declval<T&>().deserialize(std::declval<tSerializer&>()))>>
    : std::true_type
{
};
template <class T, class = void>
struct HasAttach : std::false_type
{
};
template <class T>
struct HasAttach<T, std::void_t<decltype(std::declval<T&>().attach(std::declval<CDataStorage&>()))>>
    : std::true_type
{
};
}  // namespace detail

//! Holds one counted object of type T and forwards every storage operation to
//! it: update(changes), reset(), acceptsChange(entry), hasData() and
//! serialize/deserialize(s) of T when T has them; otherwise nothing, true for
//! acceptsChange and false for hasData. An entry that needs something else uses
//! a holder derived from this one.
template <class T>
class CObjectHolder : public CStorableData, public tvk::mod::CSerializable
{
public:
    explicit CObjectHolder(T* object) : m_object(object) {}
    CObjectHolder() : m_object(new T) {}

    //! Creator of the factory: a new holder over a new T, reference count 0.
    static CStorableData* create() { return new CObjectHolder; }

    T* getObject() const { return m_object.get(); }

    void update(const CEntryChanges& changes) override
    {
        if constexpr (detail::HasUpdate<T>::value)
            m_object->update(changes);
        else
            (void)changes;
    }
    void reset() override
    {
        if constexpr (detail::HasReset<T>::value) m_object->reset();
    }
    bool acceptsChange(CStorageEntry* entry) override
    {
        if constexpr (detail::HasAcceptsChange<T>::value)
            return m_object->acceptsChange(entry);
        else
            return (void)entry, true;
    }
    bool hasData() override
    {
        if constexpr (detail::HasHasData<T>::value)
            return m_object->hasData();
        else
            return false;
    }
    void serialize(tSerializer& s) override
    {
        if constexpr (detail::HasSerialize<T>::value)
            m_object->serialize(s);
        else
            (void)s;
    }
    void deserialize(tSerializer& s) override
    {
        if constexpr (detail::HasDeserialize<T>::value)
            m_object->deserialize(s);
        else
            (void)s;
    }
    void attach(CDataStorage& storage) override
    {
        if constexpr (detail::HasAttach<T>::value)
            m_object->attach(storage);
        else
            (void)storage;
    }

private:
    tvk::base::CSharedPtr<T> m_object;
};

//! Held by entry 1: a placeholder that does nothing and claims to hold data.
class CDummyStorable : public CStorableData
{
public:
    static CStorableData* create() { return new CDummyStorable; }
    void update(const CEntryChanges&) override {}
    void reset() override {}
    bool acceptsChange(CStorageEntry*) override { return true; }
    bool hasData() override { return true; }
    void serialize(tSerializer&) override {}
    void deserialize(tSerializer&) override {}
};

}  // namespace data
