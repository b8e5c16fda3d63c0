#pragma once

namespace tvk::mod
{
//! Marks a class that has a serialized form; the forms themselves are free
//! functions over a serializer, so the class carries no data for it.
class CSerializable
{
};

}  // namespace tvk::mod
