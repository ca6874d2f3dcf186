/*
 * Turns biosample definitions into barcode-index pairs for a run; each definition is a named pair
 * of barcode names with an optional UUID. ParseBiosamples picks one source: the dataset XML's
 * BioSamples unless they are ignored, otherwise a --biosample-csv file read by ReadBiosampleCsv.
 * For each pair, either source calls Registry::Register, which resolves both names to indices,
 * enforces the --different/--same options and enters one shared record under both index orders.
 * Registry::Take then hands the assignment out. CombineGuessMask afterwards narrows the barcode
 * mask to the named barcodes and resets the run's guess settings.
 */
#include "input/Biosamples.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>

#include "alarms/Alarms.h"
#include "score/BarcodeInference.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::internal::DataSetElement;
using Utility::AlarmType;

// Splits a pair text such as "bc1--bc2" into its two names; RowOf also uses it to tell which CSV
// field holds the pair.
constexpr std::string_view kPairSeparator = "--";

std::string Location(const std::size_t line, const fs::path& file) {
    return " (line " + std::to_string(line) + " of " + Utility::QuotedPath(file.string()) + ")";
}

// The text split at every "--", empty pieces kept.
std::vector<std::string> SplitAtSeparator(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Each search restarts just after the previous separator. So "a----b" gives {"a", "", "b"},
    // "--b" gives {"", "b"} and "a---b" gives {"a", "-b"}.
    for (std::size_t at = text.find(kPairSeparator); at != std::string::npos;
         at = text.find(kPairSeparator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + kPairSeparator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The two barcode names of a pair text; raises the two-barcodes alarm for any other count.
// 'where' closes the message (the line of a CSV file; empty for the dataset).
std::pair<std::string, std::string> SplitDnaBarcodePair(const std::string& pair,
                                                        const std::string& biosample,
                                                        const std::string& where = {}) {
    std::vector<std::string> names = SplitAtSeparator(pair);
    // A text without "--" yields one piece and "a--b--c" yields three; both are refused. An empty
    // Name yields one empty piece and is refused too. "--b" passes here with an empty first name,
    // which is left to the name lookup.
    if (names.size() != 2) {
        throw internal::Alarm(
            AlarmType::BarcodeError,
            "DNA Barcode from input XML for BioSample " + biosample +
                " must have exactly two barcodes separated by '--'. Found: " + pair + where,
            {"operator()"});
    }
    return {std::move(names[0]), std::move(names[1])};
}

// No quoting is honoured: every comma splits, so a field can never hold a comma, and a trailing
// comma adds an empty last field.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma = line.find(','); comma != std::string::npos;
         comma = line.find(',', start)) {
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// The row of one line, or nothing when its fields fit no column order: with two fields
// (pair, name) = (0, 1), (1, 0); with three (pair, name, UUID) in the six orders, first fit wins.
std::optional<BiosampleCsvRow> RowOf(const std::vector<std::string>& fields) {
    // Each order lists the field indices of (pair, name, UUID). With two fields the third slot is
    // never read, because take only reads it for three fields.
    constexpr std::array<std::array<std::size_t, 3>, 2> kTwo{{{0, 1, 0}, {1, 0, 0}}};
    constexpr std::array<std::array<std::size_t, 3>, 6> kThree{
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    // Only the pair field (must hold "--") and, for three fields, the UUID field are tested; the
    // name is taken as it stands. So "Sample A,bc1--bc2" fails (0,1) and fits (1,0). When both
    // fields hold "--", the first field becomes the pair.
    const auto fits = [&](const std::array<std::size_t, 3>& order) {
        return fields[order[0]].find(kPairSeparator) != std::string::npos &&
               (fields.size() == 2 || IsBiosampleUuid(fields[order[2]]));
    };
    const auto take = [&](const std::array<std::size_t, 3>& order) {
        BiosampleCsvRow row;
        row.pair = fields[order[0]];
        row.name = fields[order[1]];
        if (fields.size() == 3) {
            row.uniqueId = fields[order[2]];
        }
        return row;
    };
    if (fields.size() == 2) {
        for (const auto& order : kTwo) {
            if (fits(order)) {
                return take(order);
            }
        }
    } else if (fields.size() == 3) {
        for (const auto& order : kThree) {
            if (fits(order)) {
                return take(order);
            }
        }
    }
    // A blank line splits into one empty field and four or more fields fit no order, so such lines
    // are refused by the caller.
    return std::nullopt;
}

bool IsHexDigit(const char c) {
    // The cast keeps std::isxdigit defined for bytes above 0x7f, which are negative as char.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Children of 'parent' whose local name is 'name', in order.
template <typename F>
void ForEachChild(const DataSetElement& parent, const std::string_view name, F&& f) {
    for (const auto& child : parent.Children()) {
        // Null children are skipped, and the local name must match exactly.
        if (child && child->LocalName() == name) {
            f(*child);
        }
    }
}

// The first child whose local name or label is 'name', or null.
const DataSetElement* FindChild(const DataSetElement& parent, const std::string_view name) {
    const int32_t index = parent.IndexOf(name);
    if (index < 0) {
        return nullptr;
    }
    return parent.Children()[static_cast<std::size_t>(index)].get();
}

// A BioSamples element only counts when at least one BioSample/DNABarcodes/DNABarcode has a
// non-empty Name attribute. Otherwise FindXmlBioSamples treats it as absent and keeps looking, or
// returns null.
bool HoldsUsableBiosample(const DataSetElement* biosamples) {
    if (biosamples == nullptr) {
        return false;
    }
    bool usable = false;
    ForEachChild(*biosamples, "BioSample", [&](const DataSetElement& biosample) {
        if (const DataSetElement* barcodes = FindChild(biosample, "DNABarcodes")) {
            ForEachChild(*barcodes, "DNABarcode", [&](const DataSetElement& barcode) {
                // Once true, usable stays true, so one named barcode anywhere is enough.
                usable = usable || !barcode.Attribute("Name").empty();
            });
        }
    });
    return usable;
}

// The state of one ParseBiosamples: the name index, the biosamples registered so far.
class Registry {
  public:
    // Holds references to the barcode list and settings, so both must outlive the registry;
    // ParseBiosamples keeps it local for that reason.
    Registry(const std::vector<Barcode>& barcodes, const PlexoSettings& settings)
        : barcodes_{barcodes}, settings_{settings} {
        for (std::size_t i = 0; i < barcodes.size(); ++i) {
            // emplace keeps the lower index of a repeated name.
            indexByName_.emplace(barcodes[i].Name, static_cast<int32_t>(i));
        }
        // namedBarcodes is sized to the barcode list so Register can index it with any index the
        // lookup returns.
        assignment_.namedBarcodes.assign(barcodes.size(), false);
    }

    // Checks that both names are barcode names and that the options allow the pair, then
    // enters the biosample.
    void Register(const std::string& firstName, const std::string& secondName,
                  const std::string& pair, const std::string& name, const std::string& uniqueId) {
        // Both names are resolved before the option checks. An unknown name is therefore reported
        // even for a pair the options would also refuse.
        int32_t first = FindBarcodeIndexByName(firstName, name);
        int32_t second = FindBarcodeIndexByName(secondName, name);
        const bool same = firstName == secondName;
        // Kelpra mode admits pairs of different barcodes without --different. A pair of one
        // barcode still needs --same in every mode.
        if (!same && !settings_.KeepDifferent && !settings_.KelpraMode) {
            throw internal::CommandLineArgsError(
                "You have to specify --different, because the "
                "XML BioSample " +
                    name +
                    " has following different barcodes in a "
                    "pair: " +
                    pair,
                {"operator()"});
        }
        if (same && !settings_.KeepSymmetric) {
            throw internal::CommandLineArgsError(
                "ERROR: You have to specify --same, because the "
                "XML BioSample " +
                    name + " has following same barcodes in a pair: " + pair,
                {"operator()"});
        }
        std::string lowName = firstName;
        std::string highName = secondName;
        // Keeps BarcodePair as (smaller, larger), with each name following its index. For
        // "bc5--bc2" with bc5 at 4 and bc2 at 1, the pair becomes (1, 4) with FirstBarcodeName
        // "bc2".
        if (first > second) {
            std::swap(first, second);
            std::swap(lowName, highName);
        }
        auto info = std::make_shared<BioSampleInfo>();
        info->BarcodePair = {first, second};
        info->FirstBarcodeName = std::move(lowName);
        info->SecondBarcodeName = std::move(highName);
        info->UniqueId = uniqueId;
        info->Name = CleanBiosampleName(name);
        MARNEL_LOG_DEBUG << "Parsed biosample " << first << "--" << second << ' '
                         << info->FirstBarcodeName << "--" << info->SecondBarcodeName << ' '
                         << info->Name << ' ' << info->UniqueId;

        // emplace leaves an earlier biosample of the same pair (in either order) in place. The
        // pair list and namedBarcodes below are updated regardless.
        assignment_.biosamples.emplace(BarcodeIndexPair{first, second}, info);
        assignment_.biosamples.emplace(BarcodeIndexPair{second, first}, info);
        // Pairs of different barcodes are listed in both orders and a pair of one barcode once.
        // For example, (1,4) adds (1,4) and (4,1), while (2,2) adds only (2,2).
        assignment_.pairs.emplace_back(first, second);
        assignment_.namedBarcodes[static_cast<std::size_t>(first)] = true;
        if (!same) {
            assignment_.pairs.emplace_back(second, first);
            assignment_.namedBarcodes[static_cast<std::size_t>(second)] = true;
        }
    }

    // Moves the assignment out, so after this call the registry's assignment is in a moved-from
    // state.
    BiosampleAssignment Take(const BiosampleSource source) {
        assignment_.source = source;
        return std::move(assignment_);
    }

  private:
    // An exact match returns its index. Otherwise a case-insensitive scan over the barcode list,
    // in order, picks the first equal-length name as a suggestion: "BC01" against a barcode "bc01"
    // suggests "bc01". Either way, a name without an exact match ends in a BarcodeError alarm.
    int32_t FindBarcodeIndexByName(const std::string& barcode, const std::string& biosample) const {
        if (const auto found = indexByName_.find(barcode); found != indexByName_.end()) {
            return found->second;
        }
        const auto equalIgnoringCase = [&](const Barcode& candidate) {
            return std::equal(candidate.Name.begin(), candidate.Name.end(), barcode.begin(),
                              barcode.end(), [](const char a, const char b) {
                                  return std::tolower(static_cast<unsigned char>(a)) ==
                                         std::tolower(static_cast<unsigned char>(b));
                              });
        };
        const auto similar = std::find_if(barcodes_.begin(), barcodes_.end(), equalIgnoringCase);
        if (similar != barcodes_.end()) {
            throw internal::Alarm(
                AlarmType::BarcodeError,
                "Could not find requested barcode with name '" + barcode +
                    "' associated with the BioSample '" + biosample +
                    "' in the selected barcode file! Did you mean barcode name '" + similar->Name +
                    "'? Please ensure that the barcode names in the provided CSV/XML exactly "
                    "match the barcode names from the selected barcode file!",
                {"operator()"});
        }
        throw internal::Alarm(AlarmType::BarcodeError,
                              "Could not find requested barcode from XML from BioSample " +
                                  biosample + " with name " + barcode + " in barcode file!",
                              {"operator()"});
    }

    const std::vector<Barcode>& barcodes_;
    const PlexoSettings& settings_;
    std::unordered_map<std::string, int32_t> indexByName_;
    BiosampleAssignment assignment_;
};

}  // namespace

// Requires the 36-character 8-4-4-4-12 layout with hex digits of either case. The version digit at
// index 14 must be 0 to 5, and the character at index 19 must be 0, 8, 9, a or b, ignoring case.
// For example, "123e4567-e89b-12d3-a456-426614174000" passes with version '1' and variant 'a'.
bool IsBiosampleUuid(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !IsHexDigit(text[i])) {
            return false;
        }
    }
    const auto version = text[14];
    const auto variant = static_cast<char>(std::tolower(static_cast<unsigned char>(text[19])));
    return version >= '0' && version <= '5' &&
           (variant == '0' || variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

// Trims ASCII whitespace at both ends, then replaces each byte outside 32..126 with '_'. So "
// Sample\tA  " becomes "Sample_A", and a two-byte UTF-8 letter becomes "__". A name of only
// whitespace becomes empty.
std::string CleanBiosampleName(const std::string& name) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t begin = name.find_first_not_of(kSpace);
    if (begin == std::string::npos) {
        return {};
    }
    std::string cleaned = name.substr(begin, name.find_last_not_of(kSpace) - begin + 1);
    for (char& c : cleaned) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126) {
            c = '_';
        }
    }
    return cleaned;
}

std::vector<BiosampleCsvRow> ReadBiosampleCsv(const fs::path& file) {
    const std::string quoted = Utility::QuotedPath(file.string());
    const auto refuse = [&](const std::string& reason) {
        return internal::CommandLineArgsError(
            "ERROR: Could not open --biosample-csv file: " + quoted + reason, {"ParseBiosamples"});
    };
    // A directory would read as an empty file, a pipe or a device might never end.
    std::error_code error;
    // The error_code form keeps a failed status query, such as a missing file, from throwing here;
    // the open below then reports it without a reason.
    const fs::file_status status = fs::status(file, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        throw refuse(" (not a regular file)");
    }
    std::ifstream in{file, std::ios::binary};
    if (!in) {
        throw refuse({});
    }

    std::vector<BiosampleCsvRow> rows;
    std::string text;
    // The header is consumed unchecked, so a file with only a header, or an empty file, yields no
    // rows.
    std::getline(in, text);  // the header
    for (std::size_t line = 2; std::getline(in, text); ++line) {
        const std::vector<std::string> fields = SplitFields(text);
        std::optional<BiosampleCsvRow> row = RowOf(fields);
        if (!row) {
            // SplitFields always returns at least one field, so front() is valid; the fields are
            // echoed joined by spaces.
            std::string joined = fields.front();
            for (std::size_t i = 1; i < fields.size(); ++i) {
                joined += ' ' + fields[i];
            }
            throw internal::CommandLineArgsError(
                "ERROR: Parsing --biosample-csv file for row: " + joined + Location(line, file),
                {"ParseBiosamples"});
        }
        row->line = line;
        std::tie(row->firstBarcode, row->secondBarcode) =
            SplitDnaBarcodePair(row->pair, row->name, Location(line, file));
        rows.push_back(std::move(*row));
    }
    // bad() marks a read failure, while the fail and eof flags left by a normal end of file are
    // not errors.
    if (in.bad()) {
        throw internal::CommandLineArgsError(
            "ERROR: Could not read --biosample-csv file: " + quoted, {"ParseBiosamples"});
    }
    return rows;
}

// First tries the metadata's own BioSamples, then Collections/CollectionMetadata/WellSample, where
// "vxsample:BioSamples" is looked up before "BioSamples". A found element without a named
// DNABarcode is passed over, and null means no usable biosamples.
const DataSetElement* FindXmlBioSamples(const BAM::DataSet& dataset) {
    const DataSetElement& metadata = dataset.Metadata();
    if (const DataSetElement* own = FindChild(metadata, "BioSamples"); HoldsUsableBiosample(own)) {
        return own;
    }
    // Labels are matched by their local name, so "vxmeta:" prefixes or none are both found.
    const DataSetElement* collections = FindChild(metadata, "Collections");
    const DataSetElement* collection =
        collections ? FindChild(*collections, "CollectionMetadata") : nullptr;
    const DataSetElement* wellSample = collection ? FindChild(*collection, "WellSample") : nullptr;
    if (wellSample == nullptr) {
        return nullptr;
    }
    const DataSetElement* biosamples = FindChild(*wellSample, "vxsample:BioSamples");
    if (biosamples == nullptr) {
        biosamples = FindChild(*wellSample, "BioSamples");
    }
    return HoldsUsableBiosample(biosamples) ? biosamples : nullptr;
}

// Source choice: usable XML that is not ignored is used and outranks a CSV file, with a warning.
// Ignored XML with no CSV file warns and returns an empty assignment. No CSV file otherwise also
// returns empty. In every other case the CSV rows are registered.
BiosampleAssignment ParseBiosamples(const BAM::DataSet* inputDataSet,
                                    const std::vector<Barcode>& barcodes,
                                    const PlexoSettings& settings) {
    Registry registry{barcodes, settings};
    const DataSetElement* xml = inputDataSet ? FindXmlBioSamples(*inputDataSet) : nullptr;
    if (xml != nullptr && !settings.IgnoreXmlBiosamples) {
        if (!settings.BiosampleCsv.empty()) {
            MARNEL_LOG_WARN << "Ignoring --biosample-csv, as dataset XML input with BioSamples "
                               "has higher priority. Please use --ignore-xml-biosamples to use "
                               "BioSamples from CSV input!";
        }
        ForEachChild(*xml, "BioSample", [&](const DataSetElement& biosample) {
            const std::string& name = biosample.Attribute("Name");
            const DataSetElement* dnaBarcodes = FindChild(biosample, "DNABarcodes");
            // A BioSample without DNABarcodes is skipped silently. A DNABarcode with an empty Name
            // is not skipped: SplitDnaBarcodePair refuses it.
            if (dnaBarcodes == nullptr) {
                return;
            }
            ForEachChild(*dnaBarcodes, "DNABarcode", [&](const DataSetElement& barcode) {
                const std::string& pair = barcode.Attribute("Name");
                const auto [first, second] = SplitDnaBarcodePair(pair, name);
                registry.Register(first, second, pair, name, barcode.Attribute("UniqueId"));
            });
        });
        return registry.Take(BiosampleSource::DatasetXml);
    }
    if (xml != nullptr && settings.BiosampleCsv.empty()) {
        MARNEL_LOG_WARN << "Attention, input BioSamples and DNABarcodes will be ignored, because "
                           "--ignore-xml-biosamples has been used!";
        return {};
    }
    if (settings.BiosampleCsv.empty()) {
        return {};
    }
    for (const BiosampleCsvRow& row : ReadBiosampleCsv(settings.BiosampleCsv)) {
        registry.Register(row.firstBarcode, row.secondBarcode, row.pair, row.name, row.uniqueId);
    }
    return registry.Take(BiosampleSource::CsvFile);
}

// The mask becomes the AND of the used and the named barcodes: mask {1,1,0} with named {0,1,1}
// gives {0,1,0}. At least one barcode must remain. The caller's settings are copied, never
// changed; the returned copy always has GuessMinCount, Peek and Guess zeroed and GuessEnabled set.
PlexoSettings CombineGuessMask(const PlexoSettings& settings, std::vector<bool>& barcodeMask,
                               const std::vector<bool>& namedBarcodes, bool& inference,
                               const ReportOnlyPass& reportOnlyPass) {
    if (barcodeMask.size() != namedBarcodes.size()) {
        throw internal::InternalError("Internal error. Sizes of guess and mask are different.",
                                      {"operator()"});
    }
    for (std::size_t i = 0; i < barcodeMask.size(); ++i) {
        barcodeMask[i] = barcodeMask[i] && namedBarcodes[i];
    }
    if (std::find(barcodeMask.begin(), barcodeMask.end(), true) == barcodeMask.end()) {
        throw internal::Alarm(AlarmType::BarcodeError,
                              "ERROR: No barcode used by the biosamples is in use!");
    }

    PlexoSettings run = settings;
    if (inference) {
        MARNEL_LOG_WARN << "You cannot combine input containing BioSamples with plexo's infer "
                           "mode. Only barcodes with BioSamples will be picked, barcode inference "
                           "won't be applied.";
        MARNEL_LOG_DEBUG << "Running guess in biosample mode";
        // The report-only pass gets settings from the caller's original copy and a mask of every
        // barcode, not the narrowed one. Afterwards inference is switched off for the caller and
        // GuessDone is set.
        reportOnlyPass(GuessPassSettings(settings), std::vector<bool>(barcodeMask.size(), true));
        MARNEL_LOG_DEBUG << "Finished guess in biosample mode";
        inference = false;
        run.GuessDone = true;
    }
    run.GuessMinCount = 0;
    run.Peek = 0;
    run.Guess = 0;
    run.GuessEnabled = true;
    return run;
}

}  // namespace Veltra::Plexo
