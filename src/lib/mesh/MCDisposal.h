#pragma once

#include "mesh/MCTriS.h"

#include <memory>

namespace mshk
{
//! Frees meshes on a thread of its own. Tearing down the millions of vertices and
//! triangles of a model of a large volume takes seconds, which a command that was
//! cancelled should not keep its user waiting for. Meshes are freed in the order given;
//! at the program's end what is left is freed before the pool allocator goes.
class MCDisposal
{
public:
    //! Takes the mesh and frees it later; null does nothing.
    static void dispose(std::unique_ptr<MCTriS> mesh);
    //! Meshes given and not yet freed.
    static int pending();
    //! Waits until every mesh given so far is freed (no CHold may live).
    static void waitUntilFreed();

    //! While one lives, nothing is freed: lets a test see what waits.
    class CHold
    {
    public:
        CHold();
        ~CHold();
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;
    };
};

//! Deleter that gives the mesh to MCDisposal.
struct MCDisposeLater
{
    void operator()(MCTriS* mesh) const { MCDisposal::dispose(std::unique_ptr<MCTriS>(mesh)); }
};

}  // namespace mshk
