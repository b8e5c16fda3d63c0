#pragma once

#include <set>
#include <vector>

namespace data
{
class CDataStorage;
class CStorableFactory;

namespace Storage
{
//! The ids whose change invalidates id, as the entry table lists them.
const std::set<int>& getTableDependencies(int id);

//! The general entries in the order the examination registers them.
const std::vector<int>& getGeneralRegistrationOrder();
//! The general entries in the order the examination first requests them (flags 24).
const std::vector<int>& getGeneralCreationOrder();
}  // namespace Storage

//! Registers entry 1, then the general entries with their held types and the
//! table's dependencies, in the examination's order.
void registerGeneralEntries(CStorableFactory& factory);

//! Requests the general entries with flags 24 in the examination's order.
void createGeneralEntries(CDataStorage& storage);

}  // namespace data
