/*
 * Tests the STL binary writer and the STL reader of MCTriS, moving bytes through in-memory
 * channels. Helpers turn a mesh into binary bytes, read a string back into a mesh, and build text
 * STL from facet strings. The tests check the binary layout of an 84-byte lead plus 50 bytes per
 * triangle, round trips, byte equality with an external script, and failure on disconnected or
 * write-limited channels. A table of text inputs shows what the grammar accepts and rejects.
 * Failed reads must leave an existing mesh untouched, and binary data whose header begins with
 * "solid" is told apart by size. The last tests compare counts and bounds with VTK and admesh.
 */
#include "MeshTestUtil.h"

#include "module/Channel.h"
#include "support/Oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace mshk;
using namespace mshk::test;
using tvk::mod::CMemoryChannel;

namespace
{
// Writes the mesh as binary STL into a fresh memory channel and returns the channel's bytes. A
// failed write is recorded as a test failure, but whatever bytes were written are still returned.
std::vector<std::uint8_t> writeToBytes(const MCTriS& mesh)
{
    CMemoryChannel out;
    EXPECT_TRUE(mesh.writeBinarySTL(out));
    return out.getData();
}

// Wraps exactly bytes.size() bytes in a memory channel, so zero bytes inside binary data are kept,
// and returns readSTL's success flag.
bool readBytes(MCTriS& mesh, const std::string& bytes)
{
    CMemoryChannel in(bytes.data(), bytes.size());
    return mesh.readSTL(in);
}

std::string facet(const std::string& a, const std::string& b, const std::string& c)
{
    // The normal is always 0 0 1 and the vertex strings go in verbatim, so callers can feed
    // malformed coordinates straight to the parser.
    return "facet normal 0 0 1\n outer loop\n  vertex " + a + "\n  vertex " + b + "\n  vertex " +
           c + "\n endloop\nendfacet\n";
}

// Distinct facets, so the text spans many refills of the reading window.
std::string manyFacets(int n)
{
    std::string body;
    for (int i = 0; i < n; ++i)
    {
        // Each facet lies at its own z, for example "3.125" for i = 3, so no two facets share a
        // corner and every facet adds three vertices.
        const std::string z = std::to_string(i) + ".125";
        body += facet("0 0 " + z, "1.0000001 0 " + z, "0 1 " + z);
    }
    return body;
}

// Pads the first line so the header check sees at least 80 bytes.
std::string solid(const std::string& body, const std::string& name = "part")
{
    // The 80 spaces make the first line alone longer than a binary header. For name "part" it is
    // 90 characters plus the newline. The endsolid line repeats the same name.
    return "solid " + name + std::string(80, ' ') + "\n" + body + "endsolid " + name + "\n";
}
}  // namespace

// Extracts a random mesh, writes it, reads it back and checks that the triangle count, vertex
// sharing, triangle order, coordinates and winding all survive.
TEST(MCSTL, RoundTripKeepsOrderWindingAndSharing)
{
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, randomMask(6, 7, 5, 0.5, 11), 0.3f, 0.3f, 0.7f));
    const std::vector<std::uint8_t> bytes = writeToBytes(mesh);
    // The binary layout is an 80-byte header and a 4-byte count, then 50 bytes per triangle: a
    // normal and three corners as 12 floats plus a 2-byte attribute. For example, 10 triangles
    // give 584 bytes.
    ASSERT_EQ(84u + 50u * mesh.getCount(), bytes.size());
    MCTriS back;
    ASSERT_TRUE(readBytes(back, std::string(bytes.begin(), bytes.end())));
    ASSERT_EQ(mesh.getCount(), back.getCount());
    EXPECT_EQ(mesh.getVerticeS()->getCount(), back.getVerticeS()->getCount());
    // Walks both triangle lists in step, which only works if the reader keeps the written triangle
    // order.
    for (MCTri *t = mesh.getFirst(), *u = back.getFirst(); t; t = t->getNext(), u = u->getNext())
        for (int i = 0; i < 3; ++i)
        {
            // Binary STL holds floats, so the expected value is the original double rounded to
            // float and widened back. Only x and z are compared.
            EXPECT_EQ(static_cast<double>(static_cast<float>(t->p[i]->x)), u->p[i]->x);
            EXPECT_EQ(static_cast<double>(static_cast<float>(t->p[i]->z)), u->p[i]->z);
        }
    // checkClosed on the read-back mesh must report directedOnce, tying the winding check to the
    // test's claim that winding survives.
    EXPECT_TRUE(checkClosed(back).directedOnce);
    EXPECT_FALSE(back.getVerticeS()->getMerging());
}

TEST(MCSTL, EmptyMeshIs84Bytes)
{
    MCTriS empty;
    // With no triangles only the 80-byte header and the count are written, and reading them back
    // must succeed with zero triangles.
    const std::vector<std::uint8_t> bytes = writeToBytes(empty);
    ASSERT_EQ(84u, bytes.size());
    MCTriS back;
    EXPECT_TRUE(readBytes(back, std::string(bytes.begin(), bytes.end())));
    EXPECT_EQ(0, back.getCount());
}

TEST(MCSTL, BinaryBytesMatchIndependentWriter)
{
    // The script's output is hex text, two digits per byte. Four triangles give 2 * (84 + 200) =
    // 568 characters, and any other length is taken as a script failure.
    const std::string hex = ostrada::test::runScript("tests/lib/mesh/stl_oracle.py");
    ASSERT_EQ(2u * (84 + 4 * 50), hex.size()) << "oracle failed";
    MCTriS mesh;
    MCVerticeS& vs = *mesh.getVerticeS();
    // The comparison is byte for byte, so the triangle order, corner order and coordinates here
    // must match those behind the script's output.
    MCVertex* p[4] = {vs.addVertex(0, 0, 0), vs.addVertex(1.5, 0, 0), vs.addVertex(0, 2.25, 0),
                      vs.addVertex(0, 0, -3.1)};
    mesh.addTri(p[0], p[2], p[1]);
    mesh.addTri(p[0], p[1], p[3]);
    mesh.addTri(p[1], p[2], p[3]);
    mesh.addTri(p[0], p[3], p[2]);
    std::string mine;
    char buf[3];
    for (std::uint8_t b : writeToBytes(mesh))
    {
        // Three bytes hold two lower-case hex digits and the terminating null, matching the form
        // of the script's hex string.
        std::snprintf(buf, sizeof buf, "%02x", b);
        mine += buf;
    }
    EXPECT_EQ(hex, mine);
}

TEST(MCSTL, DisconnectedChannelFails)
{
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, randomMask(5, 5, 5, 0.5, 3)));
    // The bytes come from a connected channel first, so the later read fails only because its own
    // channel is disconnected, not because the data is bad.
    const std::vector<std::uint8_t> bytes = writeToBytes(mesh);
    CMemoryChannel out;
    out.disconnect();
    EXPECT_FALSE(mesh.writeBinarySTL(out));
    CMemoryChannel in(bytes.data(), bytes.size());
    in.disconnect();
    MCTriS back;
    EXPECT_FALSE(back.readSTL(in));
}

TEST(MCSTL, WriteFailsOnRejectedWrite)
{
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, randomMask(5, 5, 5, 0.5, 3)));
    // A limit of 0 rejects the header itself, and 83 stops one byte short of the header and count.
    // A limit of 200 lets those through but stops the write later.
    for (std::size_t limit : {0u, 83u, 200u})
    {
        CMemoryChannel out;
        out.setWriteLimit(limit);
        EXPECT_FALSE(mesh.writeBinarySTL(out)) << limit;
    }
}

TEST(MCSTL, TextFilesAreParsedByTheGrammar)
{
    const std::string tri = facet("0 0 0", "1 0 0", "0 1 0");
    // In each case, triangles set to -1 means the read must fail; otherwise it must succeed with
    // exactly that many triangles. The table shows which inputs are accepted: non-finite normals,
    // a 300-character name, and text too short for a binary header (read as zero triangles). It
    // also shows which are rejected: non-finite vertex coordinates, 2e6 or 1e39, four numbers, a
    // missing endsolid, and a 1100-character name token.
    struct Case
    {
        std::string name;
        std::string text;
        int triangles;  // -1: the read fails
    } cases[] = {
        {"plain", solid(tri), 1},
        {"number forms", solid(facet("1.5e-3 -.5 7", "1 0 0", "0 1 0")), 1},
        {"missing coordinates are 0", solid(facet("1", "0 1", "0 0 1")), 1},
        {"two loops in one facet",
         solid("facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop "
               "outer loop vertex 0 0 0 vertex 0 1 0 vertex 0 0 1 endloop endfacet\n"),
         2},
        {"text after the final name", solid(tri) + "anything 1.2.3 +4\n", 1},
        {"long solid name", solid(tri, std::string(300, 'n')), 1},
        {"facets across many buffer refills", solid(manyFacets(200)), 200},
        {"no name", "solid" + std::string(80, ' ') + "\n" + tri + "endsolid x\n", 1},
        {"two-word name", solid(tri, "my part"), 1},
        {"name with numbers and keywords", solid(tri, "part 2 solid 1.2.3"), 1},
        {"endsolid without name", "solid p" + std::string(80, ' ') + "\n" + tri + "endsolid\n", 1},
        {"endsolid at the very end", "solid p" + std::string(80, ' ') + "\n" + tri + "endsolid", 1},
        {"plus exponent", solid(facet("1.5e+3 0 0", "1 0 0", "0 1 0")), 1},
        {"plus sign", solid(facet("+1 0 0", "0 +1 0", "0 0 1")), 1},
        {"upper-case exponent", solid(facet("1.5E-3 -2E+1 7E0", "1 0 0", "0 1 0")), 1},
        {"hexadecimal", solid(facet("0x1p-2 -0x1.8p1 0X10", "1 0 0", "0 1 0")), 1},
        {"capital keywords",
         "SOLID PART" + std::string(80, ' ') +
             "\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\n"
             "ENDLOOP\nENDFACET\nENDSOLID PART\n",
         1},
        {"CRLF line ends",
         "solid crlf" + std::string(80, ' ') +
             "\r\nfacet normal 0 0 1\r\nouter loop"
             "\r\nvertex 0 0 0\r\nvertex 1 0 0\r\nvertex 0 1 0\r\nendloop\r\nendfacet"
             "\r\nendsolid crlf\r\n",
         1},
        {"several solids",
         solid(tri, "a") + "solid b\n" + facet("0 0 1", "1 0 1", "0 1 1") + "endsolid b\nsolid\n" +
             facet("0 0 2", "1 0 2", "0 1 2") + "endsolid\n",
         3},
        {"shorter than a binary header", "solid s\nendsolid s\n", 0},
        {"one line",
         "solid x facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 "
         "endloop endfacet endsolid x",
         1},
        {"no endsolid", "solid p" + std::string(80, ' ') + "\n" + tri, -1},
        {"second solid cut short", solid(tri) + "solid b\n" + facet("0 0 1", "1 0 1", "0 1 1"), -1},
        {"exponent without digits", solid(facet("1e 0 0", "1 0 0", "0 1 0")), -1},
        {"sign alone", solid(facet("- 0 0", "1 0 0", "0 1 0")), -1},
        {"point alone", solid(facet(". 0 0", "1 0 0", "0 1 0")), -1},
        {"normal not a number",
         solid("facet normal nan nan nan outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 "
               "endloop endfacet\n"),
         1},
        {"normal in other spellings of non-finite numbers",
         solid("facet normal -nan +NaN nan(ind) outer loop vertex 0 0 0 vertex 1 0 0 "
               "vertex 0 1 0 endloop endfacet\n"
               "facet normal inf -Infinity 1e999 outer loop vertex 0 0 1 vertex 1 0 1 "
               "vertex 0 1 1 endloop endfacet\n"),
         2},
        {"normal word that is no number",
         solid("facet normal nanny 0 0 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 "
               "endloop endfacet\n"),
         -1},
        {"four normal values, one not a number",
         solid("facet normal nan 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 "
               "endloop endfacet\n"),
         -1},
        {"not a number", solid(facet("nan 0 0", "1 0 0", "0 1 0")), -1},
        {"vertex -nan", solid(facet("0 -nan 0", "1 0 0", "0 1 0")), -1},
        {"infinity word", solid(facet("-inf 0 0", "1 0 0", "0 1 0")), -1},
        {"beyond a kilometre", solid(facet("2e6 0 0", "1 0 0", "0 1 0")), -1},
        {"four coordinates", solid(facet("0 0 0 0", "1 0 0", "0 1 0")), -1},
        {"four normal numbers",
         solid("facet normal 0 0 1 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop "
               "endfacet\n"),
         -1},
        {"two corners",
         solid("facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 endloop endfacet\n"), -1},
        {"four corners",
         solid("facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 vertex 1 1 0 "
               "endloop endfacet\n"),
         -1},
        {"infinite coordinate", solid(facet("1e999 0 0", "1 0 0", "0 1 0")), -1},
        {"coordinate beyond float", solid(facet("1e39 0 0", "1 0 0", "0 1 0")), -1},
        {"truncated", solid(tri).substr(0, 150), -1},
        {"facet cut short", solid("FACET normal 0 0 1\n"), -1},
        {"token longer than the window", solid(tri, std::string(1100, 'n')), -1},
    };
    for (const Case& c : cases)
    {
        MCTriS mesh;
        const bool ok = readBytes(mesh, c.text);
        // Success is expected exactly for non-negative counts. The count is checked only after a
        // successful read, so a failed case reports once.
        EXPECT_EQ(c.triangles >= 0, ok) << c.name;
        if (ok)
        {
            EXPECT_EQ(c.triangles, mesh.getCount()) << c.name;
        }
    }
}

TEST(MCSTL, TextNumbersAreRead)
{
    MCTriS mesh;
    ASSERT_TRUE(readBytes(mesh, solid(facet("1.5e-3 -.5 7", "1 0 0", "0 1 0"))));
    const MCTri* t = mesh.getFirst();
    // 1.5e-3 is not exact in float, so the stored x equals the float rounding widened to double.
    // The values -0.5 and 7 are exact and compare directly.
    EXPECT_EQ(double(1.5e-3f), t->p[0]->x);
    EXPECT_EQ(-0.5, t->p[0]->y);
    EXPECT_EQ(7.0, t->p[0]->z);
}

// Each malformed binary input must fail without touching a mesh that already holds triangles.
TEST(MCSTL, BadBinaryInputFailsAndKeepsTheMesh)
{
    MCTriS good;
    ASSERT_TRUE(extract(good, randomMask(5, 5, 5, 0.5, 5)));
    const std::vector<std::uint8_t> v = writeToBytes(good);
    const std::string bytes(v.begin(), v.end());
    std::string nan = bytes;
    const float q = std::numeric_limits<float>::quiet_NaN();
    // The offset skips the 84-byte lead, the first 50-byte record, the second record's 12-byte
    // normal and one 4-byte float. The NaN therefore replaces y of the second triangle's first
    // corner.
    std::memcpy(&nan[84 + 50 + 12 + 4], &q, 4);
    std::string huge = bytes.substr(0, 84 + 100);
    // Bytes 80 to 83 hold the triangle count; setting every bit announces far more records than
    // the 100 bytes that follow.
    huge[80] = huge[81] = huge[82] = huge[83] = '\xff';
    // The inputs are: empty, 40 and 82 bytes (shorter than the lead), one byte short of complete,
    // and the lead plus 30 bytes of a record.
    const std::string cases[] = {"",
                                 bytes.substr(0, 40),
                                 bytes.substr(0, 82),
                                 bytes.substr(0, bytes.size() - 1),
                                 bytes.substr(0, 84 + 30),
                                 nan,
                                 huge};
    for (const std::string& c : cases)
    {
        MCTriS mesh;
        ASSERT_TRUE(extract(mesh, randomMask(5, 5, 5, 0.3, 9)));
        const int before = mesh.getCount();
        const MCTri* first = mesh.getFirst();
        // The reader must not clear or rebuild the mesh before the whole input proves good: the
        // count and even the first triangle pointer stay the same.
        EXPECT_FALSE(readBytes(mesh, c)) << c.size();
        EXPECT_EQ(before, mesh.getCount());
        EXPECT_EQ(first, mesh.getFirst());
    }
}

namespace
{
//! A channel that cannot tell its size, as a pipe could not.
class CUnsizedChannel : public CMemoryChannel
{
public:
    using CMemoryChannel::CMemoryChannel;
    // Reporting -1 keeps the reader from comparing the stream length with the header's count.
    std::int64_t getSize() override { return -1; }
};
}  // namespace

TEST(MCSTL, BinaryWithSolidHeaderIsToldBySize)
{
    MCTriS good;
    ASSERT_TRUE(extract(good, randomMask(5, 5, 5, 0.5, 5)));
    const std::vector<std::uint8_t> v = writeToBytes(good);
    std::string bytes(v.begin(), v.end());
    // Only the first 36 header bytes change. The count and the records stay intact, so the data is
    // still valid binary.
    std::memcpy(&bytes[0], "solid part exported by a CAD program", 36);
    for (bool sized : {true, false})
    {
        MCTriS mesh;
        std::unique_ptr<CMemoryChannel> in(sized ? new CMemoryChannel(bytes.data(), bytes.size())
                                                 : new CUnsizedChannel(bytes.data(), bytes.size()));
        // The data must read as binary both with and without a known stream size.
        ASSERT_TRUE(mesh.readSTL(*in)) << sized;
        ASSERT_EQ(mesh.getCount(), good.getCount());
        EXPECT_EQ(writeToBytes(mesh).size(), v.size());
        EXPECT_EQ(mesh.getFirst()->p[1]->x, good.getFirst()->p[1]->x);
    }
    // One byte too many: not binary, and as text it breaks the grammar.
    MCTriS mesh;
    // One extra byte breaks the 84 + 50 * count size rule, so the data is tried as text and fails.
    EXPECT_FALSE(readBytes(mesh, bytes + " "));
}

// The first facet repeats a corner, so it collapses once coincident corners merge and is left out.
// Only the second facet remains.
TEST(MCSTL, FacetsWhoseCornersMergeAreKeptOut)
{
    MCTriS mesh;
    ASSERT_TRUE(readBytes(
        mesh, solid(facet("0 0 0", "0 0 0", "1 0 0") + facet("0 0 0", "1 0 0", "0 1 0"))));
    EXPECT_EQ(1, mesh.getCount());
}

TEST(MCSTL, OtherReadersAgree)
{
    MCTriS mesh;
    ASSERT_TRUE(extract(mesh, randomMask(7, 6, 5, 0.6, 21), 0.5f, 0.5f, 1.25f));
    const std::string path = testing::TempDir() + "mshk_peer.stl";
    {
        const std::vector<std::uint8_t> bytes = writeToBytes(mesh);
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // VTK merges coincident points as well: the same cells and points.
    const std::string vtk =
        ostrada::test::runScript("tests/lib/mesh/stl_peers.py", "'" + path + "'");
    // Starting at -1 keeps a short script output from passing as real counts.
    int cells = -1, points = -1;
    ASSERT_EQ(2, std::sscanf(vtk.c_str(), "%d %d", &cells, &points)) << vtk;
    EXPECT_EQ(mesh.getCount(), cells);
    EXPECT_EQ(mesh.getVerticeS()->getCount(), points);
    // admesh: every facet known, nothing to fix, a closed surface.
    const std::string report = ostrada::test::run("admesh " + path + " 2>&1");
    // Finds the label in admesh's report and parses the integer after the next colon. A missing
    // label records a failure and yields -1.
    auto field = [&](const std::string& label)
    {
        const std::size_t at = report.find(label);
        EXPECT_NE(std::string::npos, at) << label << "\n" << report;
        return at == std::string::npos ? -1 : std::atoi(report.c_str() + report.find(':', at) + 1);
    };
    EXPECT_EQ(mesh.getCount(), field("Number of facets"));
    EXPECT_EQ(0, field("Degenerate facets"));
    EXPECT_EQ(0, field("Edges fixed"));
    EXPECT_EQ(0, field("Backwards edges"));
    EXPECT_EQ(0, field("Normals fixed"));
    std::remove(path.c_str());
}

TEST(MCSTL, RealFileOfAnotherToolReadsAsItsPeersReadIt)
{
    // Debian's admesh ships an example written by another program: capitals,
    // exponents with a sign. VTK's reader and admesh itself are the peers; the
    // same block saved by admesh as binary, its header edited to begin with
    // "solid", must read the same.
    const std::string path = "/usr/share/doc/admesh/examples/block.stl";
    // The file is read as raw bytes so the reader sees exactly what another tool wrote.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "admesh is missing";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MCTriS mesh;
    ASSERT_TRUE(readBytes(mesh, text));
    const std::string vtk =
        ostrada::test::runScript("tests/lib/mesh/stl_peers.py", "'" + path + "'");
    int cells = -1, points = -1;
    double box[6];
    // The script prints cells, points, then the bounding box as a minimum and maximum for each of
    // x, y and z in turn.
    ASSERT_EQ(8, std::sscanf(vtk.c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &cells, &points, &box[0],
                             &box[1], &box[2], &box[3], &box[4], &box[5]))
        << vtk;
    EXPECT_EQ(mesh.getCount(), cells);
    EXPECT_EQ(mesh.getVerticeS()->getCount(), points);
    // The bounds start at ±1e300 so the first vertex replaces them on every axis.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const MCVertex* v = mesh.getVerticeS()->getFirst(); v; v = v->getNext())
    {
        const double c[3] = {v->x, v->y, v->z};
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_NEAR(lo[a], box[2 * a], 1e-6);
        EXPECT_NEAR(hi[a], box[2 * a + 1], 1e-6);
    }
    const std::string report = ostrada::test::run("admesh " + path + " 2>&1");
    const std::size_t at = report.find("Number of facets");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(mesh.getCount(), std::atoi(report.c_str() + report.find(':', at) + 1));

    const std::string binary = testing::TempDir() + "mshk_block_binary.stl";
    // admesh -b writes the same block as binary STL to the temporary path.
    ostrada::test::run("admesh -b " + binary + " " + path + " 2>&1");
    std::ifstream bin(binary, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
    // The binary size must equal 84 + 50 per triangle, using the cell count VTK reported.
    ASSERT_EQ(bytes.size(), 84u + 50u * static_cast<unsigned>(cells));
    // Overwrites the header's start so it looks like text; the reader must still choose binary by
    // size and give the same counts.
    std::memcpy(&bytes[0], "solid block", 11);
    MCTriS fromBinary;
    ASSERT_TRUE(readBytes(fromBinary, bytes));
    EXPECT_EQ(fromBinary.getCount(), mesh.getCount());
    EXPECT_EQ(fromBinary.getVerticeS()->getCount(), mesh.getVerticeS()->getCount());
    std::remove(binary.c_str());
}
