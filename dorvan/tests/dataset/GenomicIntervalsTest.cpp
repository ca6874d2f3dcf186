/*
 * Checks how DataSet::GenomicIntervals turns the Filters of an AlignmentSet into per-contig
 * regions, and which inputs it refuses. Each case writes one header-only BAM file per header text
 * into a scratch directory. It lists those files as ExternalResources in dataset XML assembled
 * from Filter and Property strings. It then compares either the resulting name/start/end tuples or
 * the message that was thrown. The expected tuples show half-open regions that join when they
 * touch or overlap, sorted by contig name rather than by filter order. Refusals carry a fixed
 * dataset prefix, while malformed numbers surface as boost::bad_lexical_cast.
 */
#include <dorvan/dataset/DataSet.h>

#include <support/FixtureFiles.h>
#include <support/TestSupport.h>

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace Veltra::BAM;
using Veltra::BAM::test::WriteHeaderOnlyBam;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

namespace fs = std::filesystem;

namespace {

using Region = std::tuple<std::string, int32_t, int32_t>;

// One Property element. Only op passes through Escaped, so name and value must not hold characters
// that break an XML attribute.
struct Prop {
    std::string name;
    std::string op;
    std::string value;
};

// Replaces only '<' and '>' with entities and copies every other character unchanged, so '<='
// becomes '&lt;=' while '&' and quotes pass through raw.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

// <Filter> with these properties, in order.
std::string FilterXml(const std::vector<Prop>& properties) {
    std::string xml = "<Filter><Properties>";
    for (const Prop& p : properties) {
        // Attributes are written in Name, Operator, Value order, matching how the cases list each
        // property.
        xml += "<Property Name=\"" + p.name + "\" Operator=\"" + Escaped(p.op) + "\" Value=\"" +
               p.value + "\"/>";
    }
    return xml + "</Properties></Filter>";
}

// Pastes each string verbatim inside <Filters>, which lets cases inject stray elements such as
// <Foo/>; an empty list gives an empty Filters element.
std::string FiltersXml(const std::vector<std::string>& filters) {
    std::string xml = "<Filters>";
    for (const std::string& filter : filters)
        xml += filter;
    return xml + "</Filters>";
}

// rname = contig, narrowed to [start, end) with "tend >" and "tstart <".
std::string Range(const std::string& contig, int32_t start, int32_t end) {
    // The cases expect exactly [start, end) from these bounds: Range("chr1", 0, 100) plus
    // Range("chr1", 100, 200) join into chr1 0 to 200.
    return FilterXml({{"rname", "=", contig},
                      {"tend", ">", std::to_string(start)},
                      {"tstart", "<", std::to_string(end)}});
}

// Prepends an @HD line to the given @SQ lines, which supply each contig's name and length.
std::string Header(const std::string& sequences) {
    return "@HD\tVN:1.6\n" + sequences;
}

// Contigs chosen for edge cases: chr10 sorts before chr2 as text, zero has length 0, and big has
// the largest int32_t length.
const std::string kContigs = Header(
    "@SQ\tSN:chr1\tLN:1000\n@SQ\tSN:chr2\tLN:500\n@SQ\tSN:chr10\tLN:300\n"
    "@SQ\tSN:zero\tLN:0\n@SQ\tSN:big\tLN:2147483647\n");

// Fixture that writes header-only BAM files into its own scratch directory and builds datasets
// over them.
class GenomicIntervalsTest : public ::testing::Test {
  protected:
    // A dataset over one header-only BAM file per header text, with this Filters element (none
    // when empty).
    DataSet MakeDataSet(const std::vector<std::string>& headers, const std::string& filters) {
        std::string xml = "<AlignmentSet><ExternalResources>";
        for (const std::string& header : headers) {
            // files_ gives every BAM written within one test a fresh name, so looping over cases
            // never overwrites a file an earlier dataset lists.
            const fs::path bam = dir_ / ("in" + std::to_string(files_++) + ".bam");
            WriteHeaderOnlyBam(bam, header);
            xml +=
                "<ExternalResource MetaType=\"Veltra.SubreadFile.SubreadBamFile\" ResourceId=\"" +
                bam.string() + "\"/>";
        }
        // filters sits between ExternalResources and the closing tag; an empty string leaves no
        // Filters element at all.
        return DataSet::FromXml(xml + "</ExternalResources>" + filters + "</AlignmentSet>");
    }

    // Flattens each region into a (name, start, end) tuple in the order GenomicIntervals returns
    // them, so cases compare plain tuples.
    std::vector<Region> Intervals(const std::vector<std::string>& headers,
                                  const std::string& filters) {
        std::vector<Region> regions;
        for (const auto& region : MakeDataSet(headers, filters).GenomicIntervals())
            regions.emplace_back(region.Name(), region.Start(), region.End());
        return regions;
    }

    // The dataset is built inside the lambda as well, so the returned message may come from
    // building it as well as from GenomicIntervals.
    std::string Error(const std::vector<std::string>& headers, const std::string& filters) {
        return ThrownMessage<std::runtime_error>(
            [&] { MakeDataSet(headers, filters).GenomicIntervals(); });
    }

    // Scratch directory holding every BAM this fixture writes.
    TestDirectory dir_{"genomic_intervals"};
    int files_ = 0;
};

// Runs every accepted filter shape through one comparison loop.
TEST_F(GenomicIntervalsTest, FiltersBecomeJoinedRegionsPerContigInNameOrder) {
    // The result with no filter: each contig from 0 to its length in name order, including zero as
    // an empty 0 to 0 region.
    const std::vector<Region> wholeContigs{{"big", 0, 2147483647},
                                           {"chr1", 0, 1000},
                                           {"chr10", 0, 300},
                                           {"chr2", 0, 500},
                                           {"zero", 0, 0}};
    struct Case {
        const char* label;
        std::vector<std::string> headers;
        std::string filters;
        std::vector<Region> expected;
    };
    // Closed bounds land on the same half-open region as open ones: tstart <= 99 and tend >= 51
    // give chr1 50 to 100, like tstart < 100 and tend > 50. A filter that admits nothing adds no
    // region. At the int32 limits, '<=' and '>=' keep the whole contig, while 'tend > 2147483647'
    // and 'tstart < -2147483648' admit nothing. A contig listed with the same length in two files
    // appears once.
    const Case cases[] = {
        {"no Filters element", {kContigs}, "", wholeContigs},
        {"Filters without a Filter", {kContigs}, "<Filters/>", wholeContigs},
        {"open bounds",
         {kContigs},
         FiltersXml(
             {FilterXml({{"rname", "=", "chr1"}, {"tstart", "<", "100"}, {"tend", ">", "50"}})}),
         {{"chr1", 50, 100}}},
        {"closed bounds",
         {kContigs},
         FiltersXml(
             {FilterXml({{"rname", "=", "chr1"}, {"tstart", "<=", "99"}, {"tend", ">=", "51"}})}),
         {{"chr1", 50, 100}}},
        {"rname alone",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}})}),
         {{"chr1", 0, 1000}}},
        {"bound past the contig end",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"tstart", "<", "5000"}})}),
         {{"chr1", 0, 1000}}},
        {"signed value",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"tstart", "<", "+100"}})}),
         {{"chr1", 0, 100}}},
        {"a later rname replaces the contig",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"rname", "=", "chr2"}})}),
         {{"chr2", 0, 500}}},
        {"touching regions join",
         {kContigs},
         FiltersXml({Range("chr1", 0, 100), Range("chr1", 100, 200)}),
         {{"chr1", 0, 200}}},
        {"overlapping regions join",
         {kContigs},
         FiltersXml({Range("chr1", 100, 200), Range("chr1", 0, 150)}),
         {{"chr1", 0, 200}}},
        {"separate regions stay apart",
         {kContigs},
         FiltersXml({Range("chr1", 150, 200), Range("chr1", 0, 100)}),
         {{"chr1", 0, 100}, {"chr1", 150, 200}}},
        {"one region bridges two",
         {kContigs},
         FiltersXml({Range("chr1", 0, 100), Range("chr1", 150, 200), Range("chr1", 100, 150)}),
         {{"chr1", 0, 200}}},
        {"contigs in name order, not filter order",
         {kContigs},
         FiltersXml({Range("chr2", 5, 6), Range("chr10", 1, 2), Range("chr1", 3, 4)}),
         {{"chr1", 3, 4}, {"chr10", 1, 2}, {"chr2", 5, 6}}},
        {"tstart < 0 admits nothing, no whole-contig fallback",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"tstart", "<", "0"}})}),
         {}},
        {"an empty filter beside another",
         {kContigs},
         FiltersXml(
             {FilterXml({{"rname", "=", "chr1"}, {"tstart", "<", "0"}}), Range("chr2", 0, 10)}),
         {{"chr2", 0, 10}}},
        {"zero-length contig admits nothing",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "zero"}})}),
         {}},
        {"inverted region admits nothing",
         {kContigs},
         FiltersXml(
             {FilterXml({{"rname", "=", "chr1"}, {"tstart", "<", "50"}, {"tend", ">", "100"}})}),
         {}},
        {"inverted region beside another",
         {kContigs},
         FiltersXml(
             {Range("chr1", 150, 200),
              FilterXml({{"rname", "=", "chr1"}, {"tstart", "<", "50"}, {"tend", ">", "100"}})}),
         {{"chr1", 150, 200}}},
        {"tstart <= the largest position",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "big"}, {"tstart", "<=", "2147483647"}})}),
         {{"big", 0, 2147483647}}},
        {"tend >= the smallest position",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "big"}, {"tend", ">=", "-2147483648"}})}),
         {{"big", 0, 2147483647}}},
        {"tend > the largest position",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "big"}, {"tend", ">", "2147483647"}})}),
         {}},
        {"tstart < the smallest position",
         {kContigs},
         FiltersXml({FilterXml({{"rname", "=", "big"}, {"tstart", "<", "-2147483648"}})}),
         {}},
        {"a contig with the same length in two files",
         {Header("@SQ\tSN:chr1\tLN:1000\n"),
          Header("@SQ\tSN:chr1\tLN:1000\n@SQ\tSN:chr2\tLN:500\n")},
         "",
         {{"chr1", 0, 1000}, {"chr2", 0, 500}}},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT, so the label tells which case failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Intervals(c.headers, c.filters), c.expected);
    }
}

// Every refusal is a std::runtime_error whose text is the fixed prefix plus a description naming
// the offending property, operator, contig or element.
TEST_F(GenomicIntervalsTest, RefusalsNameWhatIsWrong) {
    struct Case {
        std::vector<std::string> headers;
        std::string filters;
        std::string expected;
    };
    const std::string prefix = "[dorvan] dataset ERROR: ";
    // Header faults need no Filters: one contig with two lengths across files, or a negative LN,
    // is refused from the BAM headers alone. An empty <Properties/> in a later Filter is refused
    // even after a valid Range.
    const Case cases[] = {
        {{kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"pos", "<", "5"}})}),
         "'pos' is an unrecognized filter property name"},
        {{kContigs},
         FiltersXml({FilterXml({{"rname", "==", "chr1"}})}),
         "'==' is an unrecognized property operator, only '=' is recognized"},
        {{kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"tstart", ">", "5"}})}),
         "'tstart' only supports '<' and '<=' operators"},
        {{kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"tend", "<", "5"}})}),
         "'tend' only supports '>' and '>=' operators"},
        // The operator is checked before the value is read.
        {{kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"tend", "=", "12a"}})}),
         "'tend' only supports '>' and '>=' operators"},
        {{kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chrX"}})}),
         "could not find contig 'chrX' in BAM files"},
        // Properties in document order: the bad operator comes before the unknown contig.
        {{kContigs},
         FiltersXml({FilterXml({{"tstart", ">", "5"}, {"rname", "=", "chrX"}})}),
         "'tstart' only supports '<' and '<=' operators"},
        {{kContigs},
         FiltersXml({FilterXml({{"tstart", "<", "100"}})}),
         "current filter does not have a valid 'rname' attribute"},
        {{kContigs},
         FiltersXml({Range("chr1", 0, 10), "<Filter><Properties/></Filter>"}),
         "current filter does not have a valid 'rname' attribute"},
        {{Header("@SQ\tSN:chr1\tLN:1000\n"), Header("@SQ\tSN:chr1\tLN:2000\n")},
         "",
         "chr1 occurs twice with different lengths ('1000' and '2000')"},
        {{Header("@SQ\tSN:chr1\tLN:-5\n")}, "", "chr1 has a negative length (-5)"},
        {{kContigs}, "<Filters><Foo/></Filters>", "unexpected element 'Foo' in Filters"},
        // Document order: the first filter's fault is reported before the stranger.
        {{kContigs},
         FiltersXml({FilterXml({{"rname", "=", "chrX"}}), "<Foo/>"}),
         "could not find contig 'chrX' in BAM files"},
        {{kContigs},
         "<Filters><Filter><Properties><Property Name=\"rname\" Operator=\"=\" Value=\"chr1\"/>"
         "<Condition/></Properties></Filter></Filters>",
         "unexpected element 'Condition' in Properties"},
    };
    for (const Case& c : cases) {
        // The cases have no label, so the filters XML itself identifies a failure.
        SCOPED_TRACE(c.filters);
        EXPECT_EQ(Error(c.headers, c.filters), prefix + c.expected);
    }
}

// Bound values and @SQ lengths go through boost::lexical_cast to a 32-bit number. Trailing
// letters, empty text, padding, hex, decimals and one past either int32 limit all throw
// bad_lexical_cast with boost's own message instead of the dataset prefix. A leading '+' is
// accepted, as the accepted cases show.
TEST_F(GenomicIntervalsTest, BoundsAndLengthsMustBeDecimal32BitNumbers) {
    const std::string expected =
        "bad lexical cast: source type value could not be interpreted as target";
    for (const char* value :
         {"12a", "", " 5", "5 ", "0x10", "1.5", "2147483648", "-2147483649", "-"}) {
        SCOPED_TRACE(value);
        const std::string filters =
            FiltersXml({FilterXml({{"rname", "=", "chr1"}, {"tend", ">", value}})});
        EXPECT_EQ(ThrownMessage<boost::bad_lexical_cast>(
                      [&] { MakeDataSet({kContigs}, filters).GenomicIntervals(); }),
                  expected);
    }
    // An @SQ length above the int32 range fails the same cast while the headers are read, with no
    // Filters present.
    EXPECT_EQ(ThrownMessage<boost::bad_lexical_cast>([&] {
                  MakeDataSet({Header("@SQ\tSN:chr1\tLN:3000000000\n")}, "").GenomicIntervals();
              }),
              expected);
}

// A Filter element with no Properties child surfaces as std::out_of_range, unlike an empty
// <Properties/>, which is reported as a missing rname.
TEST_F(GenomicIntervalsTest, FilterWithoutPropertiesIsOutOfRange) {
    const DataSet dataset = MakeDataSet({kContigs}, "<Filters><Filter/></Filters>");
    EXPECT_THROW(dataset.GenomicIntervals(), std::out_of_range);
}

}  // namespace
