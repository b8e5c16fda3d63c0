#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace tvk::base
{
//! Base of the toolkit's exceptions.
class CException : public std::exception
{
public:
    CException() = default;
    CException(const std::exception& e) : std::exception(e) {}
    const char* what() const noexcept override { return "Unknown exception"; }
};

//! Exception with a message and the source file and line that raised it.
class CFullException : public CException
{
public:
    CFullException(std::string message, std::string file, int line)
        : m_message(std::move(message)), m_file(std::move(file)), m_line(line)
    {
    }
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& getMessage() const { return m_message; }
    const std::string& getFile() const { return m_file; }
    int getLine() const { return m_line; }

    //! Writes "<file><line> Kind: message" and an end of line.
    virtual std::ostream& print(std::ostream& os) const;

protected:
    virtual const char* kindWord() const { return " Exception: "; }

private:
    std::string m_message;
    std::string m_file;
    int m_line;
};

//! Thrown failure.
class CError : public CFullException
{
public:
    using CFullException::CFullException;

protected:
    const char* kindWord() const override { return " Error: "; }
};

//! Failure that is logged and the work goes on.
class CWarning : public CFullException
{
public:
    using CFullException::CFullException;

protected:
    const char* kindWord() const override { return " Warning: "; }
};

std::ostream& operator<<(std::ostream& os, const CFullException& e);

} // namespace tvk::base

//! Declares a fixed-text exception class.
#define TVK_FIXED_EXCEPTION(Name, Text)                                   \
    class Name : public ::tvk::base::CException                          \
    {                                                                     \
    public:                                                               \
        const char* what() const noexcept override { return Text; }       \
    }

//! Throws a CError carrying the current source file and line.
#define TVK_THROW_ERROR(message) throw ::tvk::base::CError((message), __FILE__, __LINE__)

namespace tvk::base::Factory
{
TVK_FIXED_EXCEPTION(CCannotCreate, "Failed to create a new object");
}
