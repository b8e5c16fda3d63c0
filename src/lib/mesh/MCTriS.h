#pragma once

#include "mesh/MCEntitieS.h"

namespace tvk::mod
{
class CChannel;
}

namespace mshk
{
//! A triangle mesh: triangles, the edge container and, inside it, the vertices.
class MCTriS : public MCEntitieS<MCTri>, public tvk::mod::CSerializable
{
public:
    MCTriS() : m_vertices(&m_edges.getVertices()) {}
    ~MCTriS() override;

    //! Deletes the triangles and empties every vertex's triangle ring; vertices and edges stay.
    void clear() override;

    //! The existing triangle on the same three vertices, or a new one (p, q, r).
    MCTri* addTri(MCVertex* p, MCVertex* q, MCVertex* r);
    //! The triangle whose vertex set is {p, q, r}, or null.
    MCTri* findTri(const MCVertex* p, const MCVertex* q, const MCVertex* r) const;
    //! Unlinks the triangle from the list and its vertices and deletes it.
    void removeTri(MCTri* t);
    //! Adds the three edges of every triangle, in list order.
    void buildEdges();

    MCVerticeS* getVerticeS() const { return m_vertices; }
    MCEdgeS& getEdgeS() { return m_edges; }
    const MCEdgeS& getEdgeS() const { return m_edges; }

    //! Binary STL; false when the channel is not connected or a write fails.
    bool writeBinarySTL(tvk::mod::CChannel& channel) const;
    //! Binary or text STL; true when a complete, valid file was read. On failure
    //! the mesh is left as it was.
    bool readSTL(tvk::mod::CChannel& channel);

    //! Moves the content of other into this mesh, which loses its own.
    void swap(MCTriS& other);
    //! Moves the vertices and triangles of a mesh without edges behind this
    //! mesh's own, in order; other is left empty. Neither mesh may merge vertices.
    void appendMesh(MCTriS& other);

private:
    friend class MCDecimation;
    MCEdgeS m_edges;
    MCVerticeS* m_vertices;
};

}  // namespace mshk
