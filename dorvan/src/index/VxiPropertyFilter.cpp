// Filters from the Property elements of a dataset document: the property-name and local-context
// tables, the value grammar and one builder per kind of property.
#include <dorvan/index/VxiFilter.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include <marnel/data/Accuracy.h>

#include <dorvan/bam/Compare.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/index/VxiBarcodeFilter.h>
#include <dorvan/index/VxiCompareFilter.h>
#include <dorvan/index/VxiNameFilters.h>
#include <dorvan/index/VxiNumSubreadsFilter.h>
#include <dorvan/index/VxiQueryNameFilter.h>
#include <dorvan/index/VxiZmwFilter.h>
#include <dorvan/io/FileUtils.h>
#include <dorvan/utility/StringUtils.h>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent = "VXI filter";

// The kinds Build dispatches on; several spellings in PropertyKinds map to each one.
enum class PropertyKind {
    ALIGNED_END,
    ALIGNED_LENGTH,
    ALIGNED_START,
    BARCODE,
    BARCODE_FORWARD,
    BARCODE_QUALITY,
    BARCODE_REVERSE,
    IDENTITY,
    LOCAL_CONTEXT,
    MAP_QUALITY,
    MOVIE,
    NUM_SUBREADS,
    QID,
    QUERY_END,
    QUERY_LENGTH,
    QUERY_NAME,
    QUERY_NAME_FILE,
    QUERY_START,
    READ_ACCURACY,
    REFERENCE_END,
    REFERENCE_NAME,
    REFERENCE_START,
    ZMW,
};

// The property names (lower case) and their aliases. Immutable after its thread-safe first use.
const std::unordered_map<std::string, PropertyKind>& PropertyKinds() {
    // Looked up with the lower-cased property name, so "QStart" and "qstart" both find
    // QUERY_START; an unknown name makes at() in Build throw std::out_of_range.
    static const std::unordered_map<std::string, PropertyKind> table{
        {"ae", PropertyKind::ALIGNED_END},
        {"aend", PropertyKind::ALIGNED_END},
        {"alignedlength", PropertyKind::ALIGNED_LENGTH},
        {"as", PropertyKind::ALIGNED_START},
        {"astart", PropertyKind::ALIGNED_START},
        {"readstart", PropertyKind::ALIGNED_START},
        {"bc", PropertyKind::BARCODE},
        {"barcode", PropertyKind::BARCODE},
        {"bcf", PropertyKind::BARCODE_FORWARD},
        {"bq", PropertyKind::BARCODE_QUALITY},
        {"bcq", PropertyKind::BARCODE_QUALITY},
        {"bcr", PropertyKind::BARCODE_REVERSE},
        {"accuracy", PropertyKind::IDENTITY},
        {"identity", PropertyKind::IDENTITY},
        {"cx", PropertyKind::LOCAL_CONTEXT},
        {"mapqv", PropertyKind::MAP_QUALITY},
        {"movie", PropertyKind::MOVIE},
        {"n_subreads", PropertyKind::NUM_SUBREADS},
        {"qid", PropertyKind::QID},
        {"qe", PropertyKind::QUERY_END},
        {"qend", PropertyKind::QUERY_END},
        {"length", PropertyKind::QUERY_LENGTH},
        {"querylength", PropertyKind::QUERY_LENGTH},
        {"qname", PropertyKind::QUERY_NAME},
        {"qname_file", PropertyKind::QUERY_NAME_FILE},
        {"qs", PropertyKind::QUERY_START},
        {"qstart", PropertyKind::QUERY_START},
        {"rq", PropertyKind::READ_ACCURACY},
        {"te", PropertyKind::REFERENCE_END},
        {"tend", PropertyKind::REFERENCE_END},
        {"rname", PropertyKind::REFERENCE_NAME},
        {"ts", PropertyKind::REFERENCE_START},
        {"tstart", PropertyKind::REFERENCE_START},
        {"pos", PropertyKind::REFERENCE_START},
        {"zm", PropertyKind::ZMW},
        {"zmw", PropertyKind::ZMW},
    };
    return table;
}

// The local-context flag names, matched case-sensitively. Immutable after its thread-safe first
// use.
const std::unordered_map<std::string, uint8_t>& LocalContextFlags() {
    // Each flag but NO_LOCAL_CONTEXT is one bit, so names can be OR'd together; NO_LOCAL_CONTEXT
    // adds nothing.
    static const std::unordered_map<std::string, uint8_t> table{
        {"NO_LOCAL_CONTEXT", 0}, {"ADAPTER_BEFORE", 1},      {"ADAPTER_AFTER", 2},
        {"BARCODE_BEFORE", 4},   {"BARCODE_AFTER", 8},       {"FORWARD_PASS", 16},
        {"REVERSE_PASS", 32},    {"ADAPTER_BEFORE_BAD", 64}, {"ADAPTER_AFTER_BAD", 128},
    };
    return table;
}

// Changes only ASCII A to Z, independent of the locale, so all other bytes pass through unchanged.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string Trimmed(const std::string& text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    // Text of blanks only, or empty text, gives an empty string; e.g. "  a b " gives "a b".
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The value without one enclosing pair of brackets of any of the three kinds (not necessarily
// matching ones).
std::string WithoutBrackets(const std::string& value) {
    constexpr std::string_view kOpening = "[({";
    constexpr std::string_view kClosing = "])}";
    // Strips at most one layer, e.g. "[[1]]" gives "[1]"; a single character such as "[" stays as
    // it is, since the size must be at least two.
    if (value.size() >= 2 && kOpening.find(value.front()) != std::string_view::npos &&
        kClosing.find(value.back()) != std::string_view::npos) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Any comma makes a list, so the single-value readers never see one.
bool IsList(const std::string& value) {
    return value.find(',') != std::string::npos;
}

// The whole text as one number, read as the standard conversion named 'function' reads it
// (leading blanks skipped, an optional sign); only blanks may follow the number. Anything else
// after it ("1.5e2" as an integer, "1-", "1,2" where no list is read) fails as text without a
// number does: std::invalid_argument carrying the function's name.
template <typename Convert>
auto WholeNumber(const std::string& text, const char* function, Convert convert) {
    std::size_t used = 0;
    const auto value = convert(text, &used);
    // used counts the characters the conversion consumed, e.g. 2 for "12 ", whose trailing blank
    // is then allowed. Out-of-range values already throw std::out_of_range from the conversion.
    if (text.find_first_not_of(" \t\n\v\f\r", used) != std::string::npos) {
        throw std::invalid_argument{function};
    }
    return value;
}

int32_t SignedNumber(const std::string& text) {
    return WholeNumber(text, "stoi",
                       [](const std::string& t, std::size_t* used) { return std::stoi(t, used); });
}

unsigned long UnsignedNumber(const std::string& text) {
    return WholeNumber(text, "stoul",
                       [](const std::string& t, std::size_t* used) { return std::stoul(t, used); });
}

float FloatNumber(const std::string& text) {
    return WholeNumber(text, "stof",
                       [](const std::string& t, std::size_t* used) { return std::stof(t, used); });
}

uint32_t Unsigned32(const std::string& text) {
    return static_cast<uint32_t>(UnsignedNumber(text));
}

uint8_t Unsigned8(const std::string& text) {
    return static_cast<uint8_t>(UnsignedNumber(text));
}

// numeric_cast throws bad_numeric_cast, a std::exception, for values outside int16_t such as
// 40000, and FromProperty then reports it.
int16_t BarcodeNumber(const std::string& text) {
    return boost::numeric_cast<int16_t>(SignedNumber(text));
}

template <typename T, typename Parse>
std::vector<T> ListOf(const std::string& value, Parse parse) {
    std::vector<T> items;
    for (const std::string& piece : Split(value, ',')) {
        items.push_back(parse(piece));
    }
    return items;
}

// Only an empty string fails here; a value of blanks is passed on to the number or name readers.
void RequireValue(const std::string& value, const std::string_view what) {
    if (value.empty())
        internal::ThrowError(kComponent, "empty value for " + std::string{what});
}

// The name lists only know equality and inequality.
void RequireEquality(const Compare::Type type, const std::string_view what) {
    // Rejects CONTAINS and NOT_CONTAINS too, unlike ListMembership, so a list of names must use an
    // equality operator.
    if (type != Compare::EQUAL && type != Compare::NOT_EQUAL)
        internal::ThrowError(kComponent, "unsupported compare type on " + std::string{what});
}

// A list of numbers is a whitelist or a blacklist; no other comparison makes sense of it.
Compare::Type ListMembership(const Compare::Type type) {
    // EQUAL and CONTAINS become CONTAINS, NOT_EQUAL and NOT_CONTAINS become NOT_CONTAINS; the list
    // filters then test membership only.
    switch (type) {
        case Compare::EQUAL:
        case Compare::CONTAINS:
            return Compare::CONTAINS;
        case Compare::NOT_EQUAL:
        case Compare::NOT_CONTAINS:
            return Compare::NOT_CONTAINS;
        default:
            internal::ThrowError(
                kComponent,
                "multi-valued filters (e.g. whitelists) can only check for containment.");
    }
}

template <typename ColumnFilter>
VxiFilter OneBarcodeColumn(const std::string& rawValue, const Compare::Type type,
                           const std::string_view what) {
    RequireValue(rawValue, what);
    const std::string value = WithoutBrackets(rawValue);
    // A list such as "[1,2,3]" gives a whitelist of three barcodes; a single value keeps the
    // compare type as given.
    if (IsList(value))
        return ColumnFilter{ListOf<int16_t>(value, BarcodeNumber), ListMembership(type)};
    return ColumnFilter{BarcodeNumber(value), type};
}

VxiFilter BothBarcodes(const std::string& rawValue, const Compare::Type type) {
    RequireValue(rawValue, "barcode filter property");
    const std::string value = WithoutBrackets(rawValue);
    // One number goes to VxiBarcodeFilter with the type as given. A list must be exactly two
    // numbers, taken as the pair in that order: "[5,7]" gives 5 then 7, and "5,7,9" throws.
    if (!IsList(value))
        return VxiBarcodeFilter{BarcodeNumber(value), type};
    const std::vector<std::string> pieces = Split(value, ',');
    if (pieces.size() != 2)
        internal::ThrowError(kComponent, "only 2 barcode values expected");
    return VxiBarcodesFilter{{BarcodeNumber(pieces[0]), BarcodeNumber(pieces[1])}, type};
}

VxiFilter LocalContext(const std::string& value, const Compare::Type type) {
    RequireValue(value, "local context filter property");
    // A leading digit means a numeric flag value; otherwise the value is flag names joined by "|".
    if (value.front() >= '0' && value.front() <= '9')
        return VxiLocalContextFilter{static_cast<uint8_t>(SignedNumber(value)), type};
    uint8_t flags = 0;
    for (const std::string& piece : Split(value, '|')) {
        // Pieces are trimmed but names stay case-sensitive; e.g. "ADAPTER_BEFORE | FORWARD_PASS"
        // gives 1 | 16 = 17, and an unknown name makes at() throw std::out_of_range.
        flags |= LocalContextFlags().at(Trimmed(piece));
    }
    return VxiLocalContextFilter{flags, type};
}

template <typename NameFilter>
VxiFilter Names(const std::string& rawValue, const Compare::Type type,
                const std::string_view what) {
    RequireValue(rawValue, what);
    const std::string value = WithoutBrackets(rawValue);
    // A list must use an equality operator and is passed on with that type; a single name leaves
    // the type check to the filter's own constructor.
    if (IsList(value)) {
        RequireEquality(type, what);
        return NameFilter{Split(value, ','), type};
    }
    return NameFilter{value, type};
}

VxiFilter ReadGroups(const std::string& rawValue, const Compare::Type type) {
    RequireValue(rawValue, "qid property");
    const std::string value = WithoutBrackets(rawValue);
    // Values are read as numbers here, so a list of read group IDs as text fails in SignedNumber.
    if (IsList(value)) {
        RequireEquality(type, "qid property");
        return VxiReadGroupFilter{ListOf<int32_t>(value, SignedNumber), type};
    }
    return VxiReadGroupFilter{SignedNumber(value), type};
}

// One name per line, exactly as written; a last line without a line feed counts. A file that
// cannot be opened or read fails: an empty list would quietly select no reads (or all of them).
VxiFilter QueryNameFile(const std::string& value, const Compare::Type type,
                        const std::filesystem::path& directory) {
    RequireEquality(type, "query name property");
    const std::string filename = ResolvePath(value, directory.string());
    std::error_code error;
    std::ifstream in;
    // A directory is never opened, so it fails the is_open check like a missing file; an error
    // from the status query is ignored and only leads to the open attempt.
    if (!std::filesystem::is_directory(filename, error))
        in.open(filename);
    if (!in.is_open()) {
        internal::ThrowError(kComponent,
                             "could not open query name file: " + internal::QuotedPath(filename));
    }
    std::vector<std::string> names;
    for (const std::filesystem::path& line : ReadFilePathList(in)) {
        names.push_back(line.string());
    }
    // bad() rather than fail(): reaching the end of the file sets failbit, which is normal here.
    if (in.bad()) {
        internal::ThrowError(kComponent,
                             "could not read query name file: " + internal::QuotedPath(filename));
    }
    return VxiQueryNameFilter{names, type};
}

VxiFilter QueryNames(const std::string& rawValue, const Compare::Type type,
                     const std::filesystem::path& directory) {
    RequireValue(rawValue, "query name property");
    std::error_code error;
    // A value naming an existing path, resolved against the dataset directory, is read as a name
    // file even under the plain query name property; the test uses the raw value, brackets
    // included.
    if (std::filesystem::exists(ResolvePath(rawValue, directory.string()), error))
        return QueryNameFile(rawValue, type, directory);
    const std::string value = WithoutBrackets(rawValue);
    if (IsList(value)) {
        RequireEquality(type, "query name property");
        return VxiQueryNameFilter{Split(value, ','), type};
    }
    return VxiQueryNameFilter{value, type};
}

VxiFilter Zmws(const std::string& rawValue, const Compare::Type type) {
    RequireValue(rawValue, "ZMW filter property");
    const std::string value = WithoutBrackets(rawValue);
    // A list passes its compare type to the ZMW filter as written, without the membership mapping
    // the barcode lists get.
    if (IsList(value))
        return VxiZmwFilter{ListOf<int32_t>(value, SignedNumber), type};
    return VxiZmwFilter{SignedNumber(value), type};
}

// The sampling form: the Operator is not used, the ZMW's hash modulo the denominator must equal
// the Value.
VxiFilter ZmwModulo(const Property& property) {
    const auto& attributes = property.Attributes();
    const auto hash = attributes.find("Hash");
    if (hash == attributes.end()) {
        internal::ThrowError(kComponent,
                             "modulo filter is not supported on property: " + property.Name());
    }
    // The hash name is compared case-insensitively, e.g. "UInt32Cast" selects UINT32CAST.
    const std::string hashName = LowerAscii(hash->second);
    FilterHash hashType{};
    if (hashName == "uint32cast") {
        hashType = FilterHash::UINT32CAST;
    } else if (hashName == "boosthashcombine") {
        hashType = FilterHash::BOOSTHASHCOMBINE;
    } else {
        internal::ThrowError(kComponent, "unsupported hash type: " + hash->second);
    }
    // Build only calls this when Modulo exists, so at() finds it. Both numbers go through the
    // whole-number check; e.g. Modulo "10" and Value "3" keep ZMWs whose hash modulo 10 is 3.
    const uint32_t denominator = Unsigned32(attributes.at("Modulo"));
    const uint32_t value = Unsigned32(property.Value());
    return VxiZmwModuloFilter{denominator, value, hashType, Compare::EQUAL};
}

VxiFilter Build(const Property& property, const std::filesystem::path& directory) {
    // The exact name "zm" is checked before lower-casing, so only that spelling takes the sampling
    // form; "ZM" or "zmw" with a Modulo attribute are built as plain ZMW filters.
    if (property.Name() == "zm" && property.Attributes().contains("Modulo"))
        return ZmwModulo(property);

    // If TypeFromOperator rejects the operator, that error comes before any unknown-name error.
    const Compare::Type type = Compare::TypeFromOperator(property.Operator());
    const PropertyKind kind = PropertyKinds().at(LowerAscii(property.Name()));
    const std::string& value = property.Value();
    switch (kind) {
        case PropertyKind::ALIGNED_END:
            return VxiAlignedEndFilter{Unsigned32(value), type};
        case PropertyKind::ALIGNED_LENGTH:
            return VxiAlignedLengthFilter{Unsigned32(value), type};
        case PropertyKind::ALIGNED_START:
            return VxiAlignedStartFilter{Unsigned32(value), type};
        case PropertyKind::BARCODE:
            return BothBarcodes(value, type);
        case PropertyKind::BARCODE_FORWARD:
            return OneBarcodeColumn<VxiBarcodeForwardFilter>(value, type,
                                                             "barcode_forward filter property");
        case PropertyKind::BARCODE_QUALITY:
            return VxiBarcodeQualityFilter{Unsigned8(value), type};
        case PropertyKind::BARCODE_REVERSE:
            return OneBarcodeColumn<VxiBarcodeReverseFilter>(value, type,
                                                             "barcode_reverse filter property");
        case PropertyKind::IDENTITY:
            return VxiIdentityFilter{FloatNumber(value), type};
        case PropertyKind::LOCAL_CONTEXT:
            return LocalContext(value, type);
        case PropertyKind::MAP_QUALITY:
            return VxiMapQualityFilter{Unsigned8(value), type};
        case PropertyKind::MOVIE:
            return Names<VxiMovieNameFilter>(value, type, "movie property");
        case PropertyKind::NUM_SUBREADS:
            return VxiNumSubreadsFilter{SignedNumber(value), type};
        case PropertyKind::QID:
            return ReadGroups(value, type);
        case PropertyKind::QUERY_END:
            return VxiQueryEndFilter{SignedNumber(value), type};
        case PropertyKind::QUERY_LENGTH:
            return VxiQueryLengthFilter{SignedNumber(value), type};
        case PropertyKind::QUERY_NAME:
            return QueryNames(value, type, directory);
        case PropertyKind::QUERY_NAME_FILE:
            return QueryNameFile(value, type, directory);
        case PropertyKind::QUERY_START:
            return VxiQueryStartFilter{SignedNumber(value), type};
        case PropertyKind::READ_ACCURACY:
            return VxiReadAccuracyFilter{Data::Accuracy{FloatNumber(value)}, type};
        case PropertyKind::REFERENCE_END:
            return VxiReferenceEndFilter{Unsigned32(value), type};
        case PropertyKind::REFERENCE_NAME:
            return Names<VxiReferenceNameFilter>(value, type, "reference name property");
        case PropertyKind::REFERENCE_START:
            return VxiReferenceStartFilter{Unsigned32(value), type};
        case PropertyKind::ZMW:
            return Zmws(value, type);
    }
    // Reached only if kind holds a value outside the enumerators, since every case returns.
    throw std::logic_error{"unhandled property kind"};
}

}  // namespace

VxiFilter VxiFilter::FromProperty(const Property& property,
                                  const std::filesystem::path& directory) {
    try {
        return Build(property, directory);
    } catch (const std::exception& e) {
        std::string text =
            internal::ErrorText(kComponent, "could not create filter from XML Property element:");
        text.append("\n  Name:     ").append(property.Name());
        text.append("\n  Value:    ").append(property.Value());
        text.append("\n  Operator: ").append(property.Operator());
        text.append("\n  reason:   ").append(e.what()).append("\n");
        throw std::runtime_error{text};
    }
}

VxiFilter VxiFilter::FromFilters(const Filters& filters, const std::filesystem::path& directory) {
    // Rows pass if every property of at least one Filter element accepts them. With no Filter
    // elements the union has no children and accepts every row; a Filter without properties
    // likewise accepts every row.
    VxiFilter alternatives{UNION};
    for (const Filter& filter : filters) {
        VxiFilter conditions{INTERSECT};
        for (const Property& property : filter.Properties()) {
            conditions.AddFilter(FromProperty(property, directory));
        }
        alternatives.AddFilter(std::move(conditions));
    }
    return alternatives;
}

}  // namespace BAM
}  // namespace Veltra
