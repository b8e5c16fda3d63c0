/*
 * Turns typed values into bytes or XML on a channel, in three forms chosen by createSerializer:
 * binary blocks, each behind a compressor over a block channel; uncompressed blocks on
 * shared-memory channels; and an XML tree built in memory and printed at the end. A root is
 * bracketed by beginRootWrite/endRootWrite or the read pair, and groups of values inside it by
 * beginWrite/endWrite or beginRead/endRead, which choose the channel the value methods use. Unless
 * the raw flag is set, the binary and shared-memory forms frame the root with an entity header and
 * a terminal block, and put a named block header before each group. Failures surface as
 * CWriteFailed or CReadFailed, not as return codes.
 */
#include "module/Serializer.h"

#include "module/Compressor.h"

#include <tinyxml.h>

#include <charconv>
#include <cstring>
#include <iterator>
#include <vector>

// The binary value methods copy a value's memory as it stands, so the stored byte order is the
// machine's; this check stops a build on a big-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "stored forms are little-endian memory images");

namespace tvk::mod
{
using Serializer::CReadFailed;
using Serializer::CWriteFailed;

// ---------------------------------------------------------------- common

CChannelSerializer::CChannelSerializer(CChannel* channel, int flags)
    : m_flags(flags), m_base(channel), m_current(channel)
{
}

// The current channel is let go before the base one, so the open block's compressor goes while the
// base channel it writes into is still held.
CChannelSerializer::~CChannelSerializer()
{
    // The open block ends with its compressor.
    m_current.release();
    m_base.release();
}

// Both put and get treat a missing current channel like a failed transfer; a read that delivers
// fewer bytes than asked, even one short, counts as failed.
void CChannelSerializer::put(const void* data, int size)
{
    if (!m_current || !m_current->write(data, size)) throw CWriteFailed();
}

void CChannelSerializer::get(void* data, int size)
{
    if (!m_current || m_current->read(data, size) != size) throw CReadFailed();
}

// Each fixed-size value goes down as its 4 or 8 bytes of memory, with no tag or length in front.
void CChannelSerializer::writeInt(std::int32_t value) { put(&value, sizeof(value)); }

void CChannelSerializer::writeUInt(std::uint32_t value) { put(&value, sizeof(value)); }

void CChannelSerializer::writeFloat(float value) { put(&value, sizeof(value)); }

void CChannelSerializer::writeDouble(double value) { put(&value, sizeof(value)); }

// A bool is stored as one byte, 1 or 0; on reading, any nonzero byte counts as true.
void CChannelSerializer::writeBool(bool value)
{
    std::uint8_t b = value ? 1 : 0;
    put(&b, 1);
}

// n voxels are 2 * n bytes; with n = 1000 that is one put of 2000 bytes.
void CChannelSerializer::writeVoxels(const std::int16_t* voxels, int n) { put(voxels, 2 * n); }

void CChannelSerializer::writeVoxels(const std::uint16_t* voxels, int n) { put(voxels, 2 * n); }

void CChannelSerializer::writeBytes(const void* data, int size) { put(data, size); }

std::int32_t CChannelSerializer::readInt()
{
    std::int32_t v;
    get(&v, sizeof(v));
    return v;
}

std::uint32_t CChannelSerializer::readUInt()
{
    std::uint32_t v;
    get(&v, sizeof(v));
    return v;
}

float CChannelSerializer::readFloat()
{
    float v;
    get(&v, sizeof(v));
    return v;
}

double CChannelSerializer::readDouble()
{
    double v;
    get(&v, sizeof(v));
    return v;
}

bool CChannelSerializer::readBool()
{
    std::uint8_t b;
    get(&b, 1);
    return b != 0;
}

void CChannelSerializer::readVoxels(std::int16_t* voxels, int n) { get(voxels, 2 * n); }

void CChannelSerializer::readVoxels(std::uint16_t* voxels, int n) { get(voxels, 2 * n); }

void CChannelSerializer::readBytes(void* data, int size) { get(data, size); }

// The counter restarts with every root.
void CChannelSerializer::beginRootWrite()
{
    setCounter(0);
    if (!isRaw() && !writeEntityHeader(m_base.get())) throw CWriteFailed();
}

void CChannelSerializer::endRootWrite()
{
    // The last block ends before the terminal header follows it.
    setCurrent(m_base.get());
    if (!isRaw() && !writeTerminalBlock(m_base.get())) throw CWriteFailed();
    // The base flush is checked as well: a root whose last bytes did not leave is a failure.
    if (!m_base->flush()) throw CWriteFailed();
}

void CChannelSerializer::beginRootRead()
{
    setCounter(0);
    if (!isRaw() && !readEntityHeader(m_base.get())) throw CReadFailed();
}

// Reading skips whatever lies before the terminal block, so a reader that did not visit every
// block still ends at the root's end.
void CChannelSerializer::endRootRead()
{
    setCurrent(m_base.get());
    if (!isRaw() && !skipToTerminalBlock(m_base.get())) throw CReadFailed();
}

// ---------------------------------------------------------------- binary

void CBinarySerializer::beginWrite(const std::string& name, int method, int chunkSize)
{
    // With the raw flag no headers or compressors are used: values go to the base channel
    // unchanged, and name, method and chunk size are ignored.
    if (isRaw())
    {
        setCurrent(m_base.get());
        return;
    }
    // Checked before the open block ends, so a refused size throws with the previous block still
    // current.
    if (chunkSize > CBlockChannel::MAX_CHUNK_SIZE) throw CWriteFailed();
    // End the open block before the next header lands in the file.
    setCurrent(m_base.get());
    base::CSharedPtr<CBlockChannel> block(new CBlockChannel(chunkSize, m_base.get()));
    try
    {
        // The factory throws for an unknown method id; that becomes the write failure every caller
        // already handles.
        setCurrent(CCompressorFactory::create(method, block.get()));
    }
    catch (const base::Factory::CCannotCreate&)
    {
        throw CWriteFailed();
    }
    // The header records the method and chunk size that beginRead feeds back into the same
    // factory.
    if (!writeBlockHeader(m_base.get(), name, method, chunkSize)) throw CWriteFailed();
}

void CBinarySerializer::endWrite()
{
    // A final chunk that cannot be written is a failed write, not a success.
    if (!m_current || !m_current->flush()) throw CWriteFailed();
}

void CBinarySerializer::beginRead(const std::string& name)
{
    // Any open block ends first, in raw mode too.
    setCurrent(m_base.get());
    if (isRaw()) return;
    int method = 0, chunkSize = 0;
    // findBlock hands back the method and chunk size stored in the header, which rebuild the same
    // chain of block channel and compressor the writer used.
    if (!findBlock(m_base.get(), name, method, chunkSize)) throw CReadFailed();
    // Chunk sizes come from the file: only what a writer can produce is accepted.
    if (chunkSize < 0 || chunkSize > CBlockChannel::MAX_CHUNK_SIZE) throw CReadFailed();
    base::CSharedPtr<CBlockChannel> block(new CBlockChannel(chunkSize, m_base.get()));
    try
    {
        setCurrent(CCompressorFactory::create(method, block.get()));
    }
    catch (const base::Factory::CCannotCreate&)
    {
        // An unknown method id is damage in the file.
        throw CReadFailed();
    }
}

bool CBinarySerializer::hasMoreValues()
{
    // With no block open the current channel is the base one, and raw streams have no block end to
    // look for, so both answer false.
    if (isRaw() || !m_current || m_current == m_base) return false;
    // Two bytes: the density method delivers whole 16-bit values only.
    std::uint8_t probe[2];
    // The probed bytes are taken from the block; true when at least one came back.
    return m_current->read(probe, sizeof(probe)) > 0;
}

void CBinarySerializer::endRead()
{
    // The flush result is ignored on reading.
    if (m_current) m_current->flush();
}

// ---------------------------------------------------------------- SHM

void CSHMSerializer::beginWrite(const std::string& name, int, int)
{
    // Shared-memory blocks are never compressed: the header carries method 0 and chunk size 0, and
    // values go straight to the base channel.
    setCurrent(m_base.get());
    if (!isRaw() && !writeBlockHeader(m_base.get(), name, 0, 0)) throw CWriteFailed();
}

void CSHMSerializer::endWrite()
{
    if (!m_base->flush()) throw CWriteFailed();
}

void CSHMSerializer::beginRead(const std::string& name)
{
    setCurrent(m_base.get());
    if (isRaw()) return;
    int method = -1, chunkSize = -1;
    // A block with any other method or chunk size was not written by this form and is refused.
    if (!findBlock(m_base.get(), name, method, chunkSize) || method != 0 || chunkSize != 0)
        throw CReadFailed();
}

void CSHMSerializer::endRead() { m_base->flush(); }

// ---------------------------------------------------------------- XML

namespace
{
// The root element's name; it carries the version attribute checked on reading.
constexpr const char* ROOT_ELEMENT = "Tovik";

//! Splits "Word<Type>" into the element name and the type.
void splitName(const std::string& name, std::string& element, std::string& type)
{
    // Example: "Plan<Volume>" gives element "Plan" and type "Volume"; "Plan" alone gives an empty
    // type; without a closing '>' the type runs to the end of the name.
    std::size_t open = name.find('<');
    if (open == std::string::npos)
    {
        element = name;
        type.clear();
        return;
    }
    element = name.substr(0, open);
    std::size_t close = name.find('>', open + 1);
    type = name.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

template <class T>
std::string printNumber(T value)
{
    char text[64];
    std::to_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        // 17 significant digits bring every double back unchanged; to_chars ignores the locale.
        r = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 17);
    else
        r = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, r.ptr);
}

template <class T>
T parseNumber(const std::string& text)
{
    T value{};
    const char* end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(text.data(), end, value);
    // Empty text, overflow, bad characters and trailing text all throw: "12x" and "" fail, "12"
    // gives 12.
    if (text.empty() || r.ec != std::errc() || r.ptr != end) throw CReadFailed();
    return value;
}

// Only digits and upper-case letters are read, the alphabet putData writes.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // anything else counts as 0
}

//! Prints through the channel piece by piece and stops at the first failed write.
class CXMLWriter : public TiXmlPrinter
{
public:
    // Two-space indentation and newline breaks give the readable form; the compact form in
    // endRootWrite goes through a stream instead.
    explicit CXMLWriter(CChannel* channel) : m_channel(channel)
    {
        SetIndent("  ");
        SetLineBreak("\n");
    }
    bool failed() const { return m_failed; }

    bool VisitEnter(const TiXmlDocument& doc) override
    {
        return pass(TiXmlPrinter::VisitEnter(doc));
    }
    bool VisitExit(const TiXmlDocument& doc) override { return pass(TiXmlPrinter::VisitExit(doc)); }
    bool VisitEnter(const TiXmlElement& e, const TiXmlAttribute* a) override
    {
        return pass(TiXmlPrinter::VisitEnter(e, a));
    }
    bool VisitExit(const TiXmlElement& e) override { return pass(TiXmlPrinter::VisitExit(e)); }
    bool Visit(const TiXmlDeclaration& d) override { return pass(TiXmlPrinter::Visit(d)); }
    bool Visit(const TiXmlText& t) override { return pass(TiXmlPrinter::Visit(t)); }
    bool Visit(const TiXmlComment& c) override { return pass(TiXmlPrinter::Visit(c)); }
    bool Visit(const TiXmlUnknown& u) override { return pass(TiXmlPrinter::Visit(u)); }

private:
    // TiXmlPrinter keeps everything printed so far in Str(); each visit sends only the tail past
    // m_sent. Example: Str() holds 120 characters and 80 were sent, so one write of 40 bytes
    // follows and m_sent becomes 120.
    bool pass(bool goOn)
    {
        // Once a write failed, every visit answers false, which stops TinyXML's traversal.
        if (m_failed) return false;
        const std::string& text = Str();
        if (text.size() > m_sent)
        {
            if (!m_channel->write(text.data() + m_sent, static_cast<int>(text.size() - m_sent)))
            {
                m_failed = true;
                return false;
            }
            m_sent = text.size();
        }
        // Otherwise the printer's own answer decides whether the traversal goes on.
        return goOn;
    }

    CChannel* m_channel;
    std::size_t m_sent = 0;
    bool m_failed = false;
};
}  // namespace

// The XML bit is set here even when the caller's flags lack it.
CXMLSerializer::CXMLSerializer(CChannel* channel, int flags)
    : CChannelSerializer(channel, flags | XML), m_document(new TiXmlDocument)
{
}

CXMLSerializer::~CXMLSerializer() = default;

// m_element is the cursor, null while no root is open. Each block becomes a child appended at the
// end and the cursor moves into it; the type from the name becomes a "type" attribute.
void CXMLSerializer::beginWrite(const std::string& name, int, int)
{
    if (!m_element) throw CWriteFailed();
    std::string element, type;
    splitName(name, element, type);
    TiXmlElement child(element.c_str());
    if (!type.empty()) child.SetAttribute("type", type.c_str());
    // InsertEndChild copies the local element into the tree, so the cursor must take the returned
    // copy, not the local.
    m_element = m_element->InsertEndChild(child)->ToElement();
}

void CXMLSerializer::beginRead(const std::string& name)
{
    if (!m_element) throw CReadFailed();
    std::string element, type;
    splitName(name, element, type);
    // The first child with the element name wins. A requested type must equal the stored one
    // exactly, while a request without a type accepts any stored type.
    TiXmlElement* child = m_element->FirstChildElement(element.c_str());
    if (!child) throw CReadFailed();
    if (!type.empty())
    {
        const char* stored = child->Attribute("type");
        if (!stored || type != stored) throw CReadFailed();
    }
    m_element = child;
}

// Each value is its own "Value" element whose attribute name is the type, for example <Value
// int="42"/>.
void CXMLSerializer::putValue(const char* type, const std::string& text)
{
    if (!m_element) throw CWriteFailed();
    TiXmlElement value("Value");
    value.SetAttribute(type, text.c_str());
    m_element->InsertEndChild(value);
}

// Values read back in written order: the first remaining Value child is taken and then removed, so
// the next call sees the next one. A Value of another type, such as a float where an int is asked,
// throws.
std::string CXMLSerializer::takeValue(const char* type)
{
    if (!m_element) throw CReadFailed();
    TiXmlElement* value = m_element->FirstChildElement("Value");
    if (!value) throw CReadFailed();
    const char* text = value->Attribute(type);
    if (!text) throw CReadFailed();
    std::string result = text;
    m_element->RemoveChild(value);
    return result;
}

// Each byte becomes two upper-case hex digits, high nibble first: 0x3C gives "3C". The size
// attribute records count, the number of values, not bytes.
void CXMLSerializer::putData(const void* data, int size, int count)
{
    if (!m_element) throw CWriteFailed();
    static const char digits[] = "0123456789ABCDEF";
    std::string text(2 * static_cast<std::size_t>(size), '0');
    auto bytes = static_cast<const std::uint8_t*>(data);
    for (int i = 0; i < size; ++i)
    {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    TiXmlElement element("Data");
    element.SetAttribute("size", count);
    element.InsertEndChild(TiXmlText(text.c_str()));
    m_element->InsertEndChild(element);
}

// Both the recorded count and the text length must match: three voxels need size="3" and exactly
// 12 hex digits. As with values, the element is removed once read.
void CXMLSerializer::takeData(void* data, int size, int count)
{
    if (!m_element) throw CReadFailed();
    TiXmlElement* element = m_element->FirstChildElement("Data");
    if (!element) throw CReadFailed();
    const char* sizeText = element->Attribute("size");
    if (!sizeText || parseNumber<int>(sizeText) != count) throw CReadFailed();
    const char* text = element->GetText();
    std::size_t length = text ? std::strlen(text) : 0;
    if (length != 2 * static_cast<std::size_t>(size)) throw CReadFailed();
    auto bytes = static_cast<std::uint8_t*>(data);
    for (int i = 0; i < size; ++i)
        bytes[i] =
            static_cast<std::uint8_t>(hexDigit(text[2 * i]) << 4 | hexDigit(text[2 * i + 1]));
    m_element->RemoveChild(element);
}

void CXMLSerializer::writeInt(std::int32_t value) { putValue("int", printNumber(value)); }

void CXMLSerializer::writeUInt(std::uint32_t value) { putValue("uint", printNumber(value)); }

void CXMLSerializer::writeFloat(float value)
{
    // Floats are widened to double for printing and narrowed again in readFloat, so the 17 digits
    // bring the float back unchanged; 0.1f prints as 0.10000000149011612.
    putValue("float", printNumber(static_cast<double>(value)));
}

void CXMLSerializer::writeDouble(double value) { putValue("double", printNumber(value)); }

// Written as "1" or "0"; readBool parses an int, so any nonzero integer reads as true and "true"
// throws.
void CXMLSerializer::writeBool(bool value) { putValue("bool", value ? "1" : "0"); }

void CXMLSerializer::writeVoxels(const std::int16_t* voxels, int n) { putData(voxels, 2 * n, n); }

void CXMLSerializer::writeVoxels(const std::uint16_t* voxels, int n) { putData(voxels, 2 * n, n); }

void CXMLSerializer::writeBytes(const void* data, int size) { putData(data, size, size); }

std::int32_t CXMLSerializer::readInt() { return parseNumber<std::int32_t>(takeValue("int")); }

std::uint32_t CXMLSerializer::readUInt() { return parseNumber<std::uint32_t>(takeValue("uint")); }

float CXMLSerializer::readFloat()
{
    return static_cast<float>(parseNumber<double>(takeValue("float")));
}

double CXMLSerializer::readDouble() { return parseNumber<double>(takeValue("double")); }

bool CXMLSerializer::readBool() { return parseNumber<int>(takeValue("bool")) != 0; }

void CXMLSerializer::readVoxels(std::int16_t* voxels, int n) { takeData(voxels, 2 * n, n); }

void CXMLSerializer::readVoxels(std::uint16_t* voxels, int n) { takeData(voxels, 2 * n, n); }

void CXMLSerializer::readBytes(void* data, int size) { takeData(data, size, size); }

// Each root starts from an empty document: an XML declaration, then the root element with the
// format version, which becomes the cursor.
void CXMLSerializer::beginRootWrite()
{
    setCounter(0);
    m_document->Clear();
    m_document->InsertEndChild(TiXmlDeclaration("1.0", "", ""));
    TiXmlElement root(ROOT_ELEMENT);
    root.SetAttribute("version", Entity::VERSION);
    m_element = m_document->InsertEndChild(root)->ToElement();
}

void CXMLSerializer::endRootWrite()
{
    bool ok;
    // The compact form goes through TinyXML's stream operator, without CXMLWriter's indentation;
    // its success is the stream's state after the flush.
    if (m_flags & COMPACT)
    {
        base::CSharedPtr<COStreamChannel> out(new COStreamChannel(m_base.get()));
        out->getStream() << *m_document;
        out->getStream().flush();
        ok = out->getStream().good();
    }
    else
    {
        CXMLWriter writer(m_base.get());
        m_document->Accept(&writer);
        ok = !writer.failed();
    }
    // The tree is cleared before the result is checked, so a failed write also leaves no open root
    // behind.
    abortRoot();
    // A document that did not reach the channel is not a success.
    if (!ok || !m_base->flush()) throw CWriteFailed();
}

void CXMLSerializer::beginRootRead()
{
    setCounter(0);
    m_document->Clear();
    m_element = nullptr;
    std::string text;
    {
        // The whole base channel is read into memory; the stream channel is let go in this inner
        // scope before parsing starts.
        base::CSharedPtr<CIStreamChannel> in(new CIStreamChannel(m_base.get()));
        text.assign(std::istreambuf_iterator<char>(in->getStream()),
                    std::istreambuf_iterator<char>());
    }
    // A parse error, a missing root, a missing version or a version other than Entity::VERSION all
    // throw before the cursor is set, leaving it null.
    m_document->Parse(text.c_str());
    if (m_document->Error()) throw CReadFailed();
    TiXmlElement* root = m_document->FirstChildElement(ROOT_ELEMENT);
    int version = 0;
    if (!root || root->QueryIntAttribute("version", &version) != TIXML_SUCCESS ||
        version != Entity::VERSION)
        throw CReadFailed();
    m_element = root;
}

void CXMLSerializer::endRootRead() { abortRoot(); }

// With tree and cursor cleared, later value calls throw until a new root begins.
void CXMLSerializer::abortRoot()
{
    m_document->Clear();
    m_element = nullptr;
}

// ---------------------------------------------------------------- choice

base::CSharedPtr<CChannelSerializer> createSerializer(CChannel* channel, int flags)
{
    // A shared-memory channel always gets the shared-memory form, even with the XML flag set; a
    // null channel falls through to the flags.
    if (channel && channel->getType() == CChannel::TYPE_SHM)
        return new CSHMSerializer(channel, flags);
    if (flags & CChannelSerializer::XML) return new CXMLSerializer(channel, flags);
    return new CBinarySerializer(channel, flags);
}

}  // namespace tvk::mod
