#pragma once

#include "base/Exception.h"
#include "base/Object.h"
#include "base/SharedPtr.h"
#include "module/BlockChannel.h"
#include "module/Channel.h"
#include "base/Progress.h"
#include "base/Serializable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace tvk::mod
{
namespace Serializer
{
TVK_FIXED_EXCEPTION(CWriteFailed, "Failed to serialize an object");
TVK_FIXED_EXCEPTION(CReadFailed, "Failed to deserialize an object");
}  // namespace Serializer

//! Block operations and values shared by the three serializers. Every stored
//! form is beginWrite, values, endWrite, and read back as beginRead, values,
//! endRead, in the order the blocks were written.
class CChannelSerializer : public base::CObject, public CProgress
{
public:
    //! Option bit: values straight through the base channel, with no headers,
    //! chunks or compression.
    static constexpr int RAW = 1;
    static constexpr int SHM = 4;
    static constexpr int XML = 8;
    //! Option bit: XML without indentation.
    static constexpr int COMPACT = 16;

    explicit CChannelSerializer(CChannel* channel, int flags);
    ~CChannelSerializer() override;
    CChannelSerializer(const CChannelSerializer&) = delete;
    CChannelSerializer& operator=(const CChannelSerializer&) = delete;

    int getFlags() const { return m_flags; }
    bool isRaw() const { return (m_flags & RAW) != 0; }
    //! The channel given at construction (the file).
    CChannel* getBaseChannel() const { return m_base.get(); }
    //! The channel values go through: the open block's compressor, or the base.
    CChannel* getChannel() const { return m_current.get(); }

    virtual void beginWrite(const std::string& name, int method, int chunkSize) = 0;
    virtual void endWrite() = 0;
    virtual void beginRead(const std::string& name) = 0;
    virtual void endRead() = 0;

    virtual void writeInt(std::int32_t value);
    virtual void writeUInt(std::uint32_t value);
    virtual void writeFloat(float value);
    virtual void writeDouble(double value);
    //! One byte, 0 or 1.
    virtual void writeBool(bool value);
    //! A row of n 16-bit voxels in one call (the density method needs the row as one call).
    virtual void writeVoxels(const std::int16_t* voxels, int n);
    virtual void writeVoxels(const std::uint16_t* voxels, int n);
    //! Bytes as they are, in one call.
    virtual void writeBytes(const void* data, int size);

    virtual std::int32_t readInt();
    virtual std::uint32_t readUInt();
    virtual float readFloat();
    virtual double readDouble();
    virtual bool readBool();
    virtual void readVoxels(std::int16_t* voxels, int n);
    virtual void readVoxels(std::uint16_t* voxels, int n);
    virtual void readBytes(void* data, int size);

    //! Whether the open block still holds values after those read. Only chunked
    //! blocks know their end; other channels answer false.
    virtual bool hasMoreValues() { return false; }

    //! Writes the object as a whole file; the form is serialize(serializer, object),
    //! found beside the object's class or in this namespace.
    template <class T>
    void writeRoot(const T& object)
    {
        std::optional<CResetGuard> guard;
        if (resetsProgress()) guard.emplace(this);
        beginRootWrite();
        try
        {
            serialize(*this, object);
            endRootWrite();
        }
        catch (...)
        {
            abortRoot();
            throw;
        }
    }

    //! Reads the object from a whole file written by writeRoot.
    template <class T>
    void readRoot(T& object)
    {
        std::optional<CResetGuard> guard;
        if (resetsProgress()) guard.emplace(this);
        beginRootRead();
        try
        {
            deserialize(*this, object);
            endRootRead();
        }
        catch (...)
        {
            abortRoot();
            throw;
        }
    }

protected:
    virtual void beginRootWrite();
    virtual void endRootWrite();
    virtual void beginRootRead();
    virtual void endRootRead();
    virtual void abortRoot() {}
    virtual bool resetsProgress() const { return true; }

    void put(const void* data, int size);
    void get(void* data, int size);
    //! Makes the channel current, releasing (and so ending) the block that was open.
    void setCurrent(CChannel* channel) { m_current = channel; }

    std::int32_t m_flags;
    base::CSharedPtr<CChannel> m_base;
    base::CSharedPtr<CChannel> m_current;
};

//! Writes the data-entity container with chunked, compressed blocks.
class CBinarySerializer : public CChannelSerializer
{
public:
    CBinarySerializer(CChannel* channel, int flags) : CChannelSerializer(channel, flags) {}

    void beginWrite(const std::string& name, int method, int chunkSize) override;
    void endWrite() override;
    void beginRead(const std::string& name) override;
    void endRead() override;
    bool hasMoreValues() override;
};

//! Writes the container with plain blocks: method 0, chunk size 0, no chunk stream.
class CSHMSerializer : public CChannelSerializer
{
public:
    CSHMSerializer(CChannel* channel, int flags) : CChannelSerializer(channel, flags | SHM) {}

    void beginWrite(const std::string& name, int method, int chunkSize) override;
    void endWrite() override;
    void beginRead(const std::string& name) override;
    void endRead() override;

protected:
    bool resetsProgress() const override { return false; }
};

//! Writes one XML document: a block is an element, a value a child element.
class CXMLSerializer : public CChannelSerializer
{
public:
    CXMLSerializer(CChannel* channel, int flags);
    ~CXMLSerializer() override;

    void beginWrite(const std::string& name, int method, int chunkSize) override;
    void endWrite() override {}
    void beginRead(const std::string& name) override;
    void endRead() override {}

    void writeInt(std::int32_t value) override;
    void writeUInt(std::uint32_t value) override;
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeBool(bool value) override;
    void writeVoxels(const std::int16_t* voxels, int n) override;
    void writeVoxels(const std::uint16_t* voxels, int n) override;
    void writeBytes(const void* data, int size) override;

    std::int32_t readInt() override;
    std::uint32_t readUInt() override;
    float readFloat() override;
    double readDouble() override;
    bool readBool() override;
    void readVoxels(std::int16_t* voxels, int n) override;
    void readVoxels(std::uint16_t* voxels, int n) override;
    void readBytes(void* data, int size) override;

protected:
    void beginRootWrite() override;
    void endRootWrite() override;
    void beginRootRead() override;
    void endRootRead() override;
    void abortRoot() override;

private:
    void putValue(const char* type, const std::string& text);
    std::string takeValue(const char* type);
    void putData(const void* data, int size, int count);
    void takeData(void* data, int size, int count);

    std::unique_ptr<TiXmlDocument> m_document;
    TiXmlElement* m_element = nullptr;
};

//! The serializer a root object is written or read with: SHM for a channel of
//! type code 4, XML for flags with bit 3, binary otherwise.
base::CSharedPtr<CChannelSerializer> createSerializer(CChannel* channel, int flags);

}  // namespace tvk::mod
