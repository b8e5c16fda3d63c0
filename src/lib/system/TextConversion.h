#pragma once

#include <cstdio>
#include <string>

namespace tvk::sys
{
//! Converts UTF-8 into UTF-16. A length of -1 converts up to and including the
//! terminating zero. With a null output or capacity 0 only counts the units.
//! Answers the number of units, -1 for malformed input or a full buffer.
int utf8ToUtf16(char16_t* out, int capacity, const char* text, int length);

//! Converts UTF-16 into UTF-8 (a lone surrogate becomes a code point of its
//! own). A length of -1 converts up to and including the terminating zero.
//! With a null output or capacity 0 only counts the bytes. Answers the number
//! of bytes, -1 when the output is too small.
int utf16ToUtf8(char* out, int capacity, const char16_t* text, int length);

//! UTF-8 to UTF-16; empty when the text is not valid UTF-8.
std::u16string toWideString(const std::string& text);
//! UTF-16 to UTF-8; empty on failure.
std::string toUtf8String(const std::u16string& text);

//! Opens a file named by a wide path (converted to UTF-8 for the system).
std::FILE* openFile(const std::u16string& path, const char* mode);

}  // namespace tvk::sys
