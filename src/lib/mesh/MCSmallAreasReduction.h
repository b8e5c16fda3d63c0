#pragma once

#include "mesh/MCTriS.h"

#include <map>

namespace mshk
{
//! Connected components of a mesh (triangles joined across shared edges):
//! removal of the small ones or of all but the largest.
class MCSmallAreasReduction
{
public:
    //! Removes every component whose count (triangles - 1) is below the limit; always true.
    bool removeSmall(MCTriS& mesh, int limit);
    //! Keeps only the largest component (the first of equals); always true.
    bool keepLargest(MCTriS& mesh);

private:
    //! Labels the components into the triangles' flags (1, 2, ...); returns the
    //! count of each label and, in best, the first label of the greatest count
    //! above 0 (0 when none).
    std::map<int, int> label(MCTriS& mesh, int& best);
};

}  // namespace mshk
