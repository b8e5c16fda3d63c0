/*
 * Checks that CImplantDB turns a catalogue XML file into families and implant types, and that
 * parseCatalog and load react correctly to bad or missing input. Each test writes its XML to one
 * temporary file through the fixture, parses it, and then queries getFamilies, getTypes and
 * findType. The shared catalogue holds attributes that are kept, defaulted or refused. Other tests
 * cover number parsing under a comma-decimal locale, the single default type, keeping the previous
 * catalogue after a failed parse, refusing deep nesting, and data::isContainedRelativePath.
 */
#include "data/implants/ImplantDB.h"
#include "data/document/ResourcePath.h"

#include "core/data/LogCapture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

using data::CImplantDB;

namespace
{
class ImplantDBTest : public testing::Test
{
protected:
    // The ofstream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before the path is handed to the parser; every call overwrites the same
    // file.
    std::string write(const std::string& xml)
    {
        std::ofstream(m_path) << xml;
        return m_path;
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    // One fixed name under the gtest temporary directory, removed again by TearDown after each
    // test.
    std::string m_path = testing::TempDir() + "ostrada_catalog_test.xml";
};

// Families are kept only with a finite diameter, and types only with a length that is a number,
// not nan and not negative. Ids 4, 5, 6, 9 and 10 are built to fall out, and id 7 appears in two
// families.
const char* kCatalog = R"(<?xml version="1.0"?>
<Catalog>
  <Implants diameter="4.1" producer="Acme" system="Screw" category="bone" image="fam.png">
    <Implant id="1" length="10" lh="1" lb="3.5" r2="0.9" r3="0.7" r2e="0.75" image="a.bmp"/>
    <Implant id="2" length="12"/>
    <Other id="3" length="8" r1="0.5" r4="x"/>
    <Other id="4"/>
    <Implant id="5" length="nan"/>
    <Implant id="6" length="-3"/>
    <Implant id="7" length="9" image="../../etc/passwd"/>
  </Implants>
  <Implants producer="NoDiameter"><Implant id="9" length="5"/></Implants>
  <Family diameter="inf"><Implant id="10" length="5"/></Family>
  <Family diameter="3.3" producer="Beta">
    <Implant id="7" length="11" r2="0.9" r1e="0.95" image="/abs/x.bmp"/>
  </Family>
</Catalog>)";
} // namespace

TEST_F(ImplantDBTest, ReadsFamiliesAndTypesWithAttributeRules)
{
    CImplantDB db;
    ASSERT_TRUE(db.parseCatalog(write(kCatalog)));
    ASSERT_EQ(db.getFamilies().size(), 2u);
    const auto& acme = db.getFamilies().front();
    EXPECT_EQ(acme.producer, "Acme");
    // typeIds keep document order and still list 7, although the later id 7 is the one that
    // belongs to Beta.
    EXPECT_EQ(acme.typeIds, (std::vector<int>{1, 2, 3, 7}));

    const auto* t1 = db.findType(1);
    ASSERT_NE(t1, nullptr);
    // The radius is half the family diameter: 4.1 / 2 = 2.05.
    EXPECT_FLOAT_EQ(t1->descriptor.radius, 2.05f);
    EXPECT_FLOAT_EQ(t1->descriptor.lb, 3.5f);
    EXPECT_FLOAT_EQ(t1->descriptor.lh, 1.0f);
    // An absent r1e takes r2 (0.9), while the explicit r2e of 0.75 is kept as given.
    EXPECT_FLOAT_EQ(t1->descriptor.r1e, 0.9f);
    EXPECT_FLOAT_EQ(t1->descriptor.r2e, 0.75f);
    EXPECT_EQ(t1->image, "a.bmp");
    EXPECT_EQ(t1->family, &acme);

    const auto* t2 = db.findType(2);
    ASSERT_NE(t2, nullptr);
    // An absent lb takes the length (12), and an absent r1 is left at -1.
    EXPECT_FLOAT_EQ(t2->descriptor.lb, 12.0f);
    EXPECT_FLOAT_EQ(t2->descriptor.r1, -1.0f);

    // A sibling of any name is a type; "x" is not a number.
    const auto* t3 = db.findType(3);
    ASSERT_NE(t3, nullptr);
    EXPECT_FLOAT_EQ(t3->descriptor.r1, 0.5f);
    EXPECT_FLOAT_EQ(t3->descriptor.r4, -1.0f);

    // 4 has no length, 5 a nan length, 6 a negative one, 9 sits in a family without a diameter and
    // 10 in one with an infinite diameter.
    for (int skipped : {4, 5, 6, 9, 10}) EXPECT_EQ(db.findType(skipped), nullptr) << skipped;
    // count() checks that the refused id is not stored at all, not merely that findType returns
    // null for it.
    EXPECT_EQ(db.getTypes().count(4), 0u);

    // The later id 7 wins; its absolute picture path is refused, as is the ".." one.
    const auto* t7 = db.findType(7);
    ASSERT_NE(t7, nullptr);
    EXPECT_EQ(t7->family->producer, "Beta");
    EXPECT_FLOAT_EQ(t7->descriptor.r1e, 0.95f);
    EXPECT_EQ(t7->image, "");
}

TEST_F(ImplantDBTest, NumbersIgnoreCommaDecimalLocale)
{
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "locales-all must be installed";
    CImplantDB db;
    const bool ok = db.parseCatalog(write(kCatalog));
    // The locale is put back before the ASSERT, so a failing parse does not leave the comma locale
    // to later tests.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(db.findType(1)->descriptor.radius, 2.05f);
}

TEST_F(ImplantDBTest, UnreadableCatalogGivesDefaultType)
{
    struct Case
    {
        const char* xml;
        size_t types;
    };
    // The first three cases (missing file, unterminated root, wrong root element) fall back to one
    // default type; a well-formed catalogue with no families gives no types at all.
    for (const Case& c : {Case{nullptr, 1}, Case{"<Catalog", 1}, Case{"<Other/>", 1},
                          Case{"<Catalog><Nothing/></Catalog>", 0}})
    {
        CImplantDB db;
        // The nullptr case loads a path that does not exist.
        db.load(c.xml ? write(c.xml) : std::string("/nonexistent/catalog.xml"));
        EXPECT_EQ(db.getTypes().size(), c.types) << (c.xml ? c.xml : "missing");
        EXPECT_TRUE(db.getFamilies().empty());
        if (c.types == 1)
        {
            const auto* d = db.findType(0);
            ASSERT_NE(d, nullptr);
            EXPECT_FLOAT_EQ(d->descriptor.radius, 0.8f);
            EXPECT_FLOAT_EQ(d->descriptor.lb, 3.0f);
            EXPECT_EQ(d->family, nullptr);
        }
    }
}

TEST_F(ImplantDBTest, FailedParseKeepsPreviousCatalogue)
{
    CImplantDB db;
    ASSERT_TRUE(db.parseCatalog(write(kCatalog)));
    // The broken parse reports false and leaves the earlier types in place.
    EXPECT_FALSE(db.parseCatalog(write("<Catalog><broken")));
    EXPECT_NE(db.findType(1), nullptr);
}

TEST_F(ImplantDBTest, DeeplyNestedCatalogueIsRefusedBeforeParsing)
{
    // A hundred thousand nested elements would overflow the XML parser's stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<Implants>";
    for (int i = 0; i < 100000; ++i) deep += "</Implants>";
    data::test::CLogCapture log;
    CImplantDB db;
    ASSERT_TRUE(db.parseCatalog(write(kCatalog)));
    // Refusal happens before any XML parsing: the earlier catalogue stays and the reason is
    // logged.
    EXPECT_FALSE(db.parseCatalog(write("<Catalog>" + deep + "</Catalog>")));
    EXPECT_NE(db.findType(1), nullptr);
    EXPECT_NE(log.text().find("nests its elements too deeply"), std::string::npos) << log.text();
    // Comments, declarations and quoted '>' do not count as nesting; CRLF reads.
    EXPECT_TRUE(
        db.parseCatalog(write("<?xml version=\"1.0\"?>\r\n<!-- <a><b> -->\r\n"
                              "<Catalog note=\"a > b\">\r\n</Catalog>\r\n")));
}

TEST(ResourcePath, ContainedRelativeNames)
{
    for (const char* good : {"screw.bmp", "images/screw.bmp"}) EXPECT_TRUE(data::isContainedRelativePath(good));
    // "a/.." is refused even though it never climbs above the starting directory.
    for (const char* bad : {"", "/etc/passwd", "../x.bmp", "a/../../x", "a/.."})
        EXPECT_FALSE(data::isContainedRelativePath(bad)) << bad;
}
