#pragma once

#include "base/Exception.h"
#include "base/Lock.h"
#include "base/SharedPtr.h"
#include "base/Singleton.h"

#include <fstream>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>

namespace tvk::base
{
//! Receiver of flushed log text.
class CLogChannel : public CObject
{
public:
    //! Text is NUL-terminated; one piece per flush or full buffer.
    virtual void write(const char* text) = 0;
};

//! Channel writing into a stream it does not own.
class CLogChannelOStream : public CLogChannel
{
public:
    explicit CLogChannelOStream(std::ostream* os = nullptr) : m_stream(os) {}
    void write(const char* text) override;

protected:
    std::ostream* m_stream;
};

//! Channel owning a file, truncated when the channel is made.
class CLogChannelFStream : public CLogChannelOStream
{
public:
    explicit CLogChannelFStream(const std::string& path);

private:
    std::ofstream m_file;
};

//! Stream buffer that hands each flushed piece to every registered channel.
class CLog : public CObject, public CLibraryLockableClass<CLog>, public std::streambuf
{
public:
    static constexpr int BUFFER_SIZE = 512;

    explicit CLog(bool enabled);
    ~CLog() override;

    std::ostream& getStream() { return *m_stream; }
    void registerChannel(CLogChannel* channel);

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool m_enabled;
    std::ostream* m_stream;
    bool m_ownsStream = true;
    std::set<CSharedPtr<CLogChannel>> m_channels;
    char m_buffer[BUFFER_SIZE];
};

//! The application log.
class CGlobalLog : public CLog, public CSingleton<CGlobalLog, 2048>
{
public:
    CGlobalLog() : CLog(true) {}
    //! The writing lock, held by writers for a whole line.
    static void lock() { CLibraryLockableClass<CLog>::lock(); }
    static void unlock() { CLibraryLockableClass<CLog>::unlock(); }
    using CLock = CLibraryLockableClass<CLog>::CLock;
};

//! Writes "<note> text" and an end of line as one line.
void logNote(const std::string& text);
//! Writes the warning's print form as one line.
void logWarning(const CWarning& warning);

} // namespace tvk::base

//! Logs a warning carrying the current source file and line.
#define TVK_LOG_WARNING(message) ::tvk::base::logWarning(::tvk::base::CWarning((message), __FILE__, __LINE__))
