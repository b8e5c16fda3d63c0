/*
 * Text written to CLog's ostream collects in m_buffer. Each overflow or sync copies the pending
 * text into g_text under the class lock and hands it to every registered channel. logNote and
 * logWarning hold the same lock for a whole line, so lines from different threads do not
 * interleave.
 */
#include "base/Log.h"

#include <cstring>

namespace tvk::base
{
namespace
{
// Each flushed piece is copied here; only one flush at a time runs (writing lock).
char g_text[CLog::BUFFER_SIZE];
} // namespace

void CLogChannelOStream::write(const char* text)
{
    if (!m_stream) return;
    *m_stream << text;
    m_stream->flush();
}

CLogChannelFStream::CLogChannelFStream(const std::string& path)
    : m_file(path, std::ios::out | std::ios::trunc)
{
    m_stream = &m_file;
}

CLog::CLog(bool enabled) : m_enabled(enabled), m_stream(nullptr)
{
    // Holding one byte back caps a piece at 511 characters, so g_text[n] = '\0' stays inside
    // g_text's 512 bytes.
    setp(m_buffer, m_buffer + BUFFER_SIZE - 1);
    m_stream = new std::ostream(this);
}

CLog::~CLog()
{
    // Pending text is flushed before the channels are dropped.
    overflow(traits_type::eof());
    {
        CLibraryLockableClass<CLog>::CLock guard;
        m_channels.clear();
    }
    if (m_ownsStream) delete m_stream;
}

void CLog::registerChannel(CLogChannel* channel)
{
    if (!channel) return;
    CLibraryLockableClass<CLog>::CLock guard;
    m_channels.insert(CSharedPtr<CLogChannel>(channel));
}

CLog::int_type CLog::overflow(int_type c)
{
    CLibraryLockableClass<CLog>::CLock guard;
    if (m_enabled)
    {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        std::memcpy(g_text, pbase(), n);
        g_text[n] = '\0';
        for (const auto& channel : m_channels) channel->write(g_text);
        setp(m_buffer, m_buffer + BUFFER_SIZE - 1);
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
    }
    // Reports success for any c, including end of file.
    return traits_type::not_eof(c);
}

int CLog::sync()
{
    overflow(traits_type::eof());
    return 0;
}

void logNote(const std::string& text)
{
    CGlobalLog* log = CGlobalLog::getInstance();
    CGlobalLog::CLock guard;
    log->getStream() << "<note> " << text << std::endl;
}

void logWarning(const CWarning& warning)
{
    CGlobalLog* log = CGlobalLog::getInstance();
    CGlobalLog::CLock guard;
    log->getStream() << warning;
}

} // namespace tvk::base
