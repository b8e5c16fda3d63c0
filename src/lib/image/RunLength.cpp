/*
 * Empties or reloads a run-length code: reset keeps vector capacity, clear also frees it, and
 * assign installs given arrays after clearing the encoder state.
 */
#include "image/RunLength.h"

#include <utility>

namespace tvk::img
{
void CRunLengthCode::reset()
{
    m_controls.clear();
    m_values.clear();
    m_last = 0;
    // Zero length makes the next push open a new group rather than extend the last one.
    m_length = 0;
    m_run = false;
    m_count = 0;
}

void CRunLengthCode::clear()
{
    reset();
    m_controls.shrink_to_fit();
    m_values.shrink_to_fit();
}

void CRunLengthCode::assign(std::vector<std::uint8_t> controls, std::vector<std::uint16_t> values)
{
    // The count stays 0, so getCount reports no values for an assigned code.
    reset();
    m_controls = std::move(controls);
    m_values = std::move(values);
}

}  // namespace tvk::img
