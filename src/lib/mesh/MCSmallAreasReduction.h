#pragma once

#include "base/Progress.h"
#include "mesh/MCTriS.h"

#include <map>

namespace mshk
{
class MCPoll;

//! Connected components of a mesh (triangles joined across shared edges):
//! removal of the small ones or of all but the largest.
class MCSmallAreasReduction : public tvk::mod::CProgress
{
public:
    //! Removes every component whose count (triangles - 1) is below the limit; false
    //! when the progress callback cancels (the components removed so far stay removed).
    bool removeSmall(MCTriS& mesh, int limit);
    //! Keeps only the largest component (the first of equals); always true.
    bool keepLargest(MCTriS& mesh);

private:
    //! Labels the components into the triangles' flags (1, 2, ...) and gives the
    //! count of each label and, in best, the first label of the greatest count
    //! above 0 (0 when none); false when the progress callback cancels.
    bool label(MCTriS& mesh, int& best, std::map<int, int>& counts, MCPoll& poll);
};

}  // namespace mshk
