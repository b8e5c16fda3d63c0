/*
 * Writes a CFullException as its file and line in angle brackets, its kind word and its message.
 */
#include "base/Exception.h"

namespace tvk::base
{
std::ostream& CFullException::print(std::ostream& os) const
{
    os << '<' << m_file << '>' << '<' << m_line << '>' << kindWord() << m_message << std::endl;
    return os;
}

std::ostream& operator<<(std::ostream& os, const CFullException& e)
{
    return e.print(os);
}

} // namespace tvk::base
