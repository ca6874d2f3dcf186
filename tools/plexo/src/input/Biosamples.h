// Biosamples: which barcode pairs carry which biosample, before any read is processed. They come
// from the input dataset's BioSamples (its metadata's, or its collection's WellSample's) or from
// a CSV file (--biosample-csv), and are checked against the barcode list.
//
//     BiosampleAssignment assigned =
//         ParseBiosamples(args.inputDataSet.dataset.get(), args.barcodes, settings);
//     if (assigned.source != BiosampleSource::None) {
//         runSettings = CombineGuessMask(settings, mask, assigned.namedBarcodes, inference,
//                                        [&](const PlexoSettings& pass, const auto& all) {...});
//     }
//
// A biosample CSV file: a header line (skipped whatever it holds), then one biosample a line,
// its fields separated by commas, kept as they are (neither trimmed nor unquoted): a barcode pair
// ("<first>--<second>") and a name in either order, or these and a UUID in any order.
//     Barcode,BioSample
//     bc1001--bc1002,Liver
//     Brain,bc1003--bc1003,1b4e28ba-2fa1-41d2-883f-0016d3cca427
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/DataSetElement.h>

#include "align/Barcode.h"
#include "input/BioSampleInfo.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

// One biosample line of a CSV file.
struct BiosampleCsvRow {
    // Its line in the file, the header being line 1.
    std::size_t line = 0;
    // The pair field as given, and the two barcode names in it.
    std::string pair;
    std::string firstBarcode;
    std::string secondBarcode;
    // As given; cleaned when the biosample is registered.
    std::string name;
    // Empty for a line of two fields.
    std::string uniqueId;
};

// The biosample lines of a CSV file, in order. Refuses, naming the file and the line:
//   a file that cannot be opened, or is no regular file (a directory, a pipe):
//     CommandLineArgsError "ERROR: Could not open --biosample-csv file: <quoted file>", with
//     " (not a regular file)" for the latter;
//   a read error: CommandLineArgsError "ERROR: Could not read --biosample-csv file: <quoted>";
//   a line of other than two or three fields, or whose fields fit no order (two fields: the
//   pair holds "--"; three: also the UUID is one of versions 0 to 5, in either case):
//     CommandLineArgsError "ERROR: Parsing --biosample-csv file for row: <fields joined by
//     blanks> (line <n> of <quoted file>)";
//   a pair of other than two names:
//     BarcodeError "DNA Barcode from input XML for BioSample <name> must have exactly two
//     barcodes separated by '--'. Found: <pair> (line <n> of <quoted file>)".
// A file with only its header line gives no row.
std::vector<BiosampleCsvRow> ReadBiosampleCsv(const std::filesystem::path& file);

// Whether 'text' is a UUID of versions 0 to 5 with a variant digit of 0, 8, 9, a or b, in
// either case ("^[0-9a-f]{8}-[0-9a-f]{4}-[0-5][0-9a-f]{3}-[089ab][0-9a-f]{3}-[0-9a-f]{12}$").
bool IsBiosampleUuid(const std::string& text);

// A biosample name as it is stored: white space trimmed off both ends, every byte outside 32 to
// 126 replaced by '_'.
std::string CleanBiosampleName(const std::string& name);

// The BioSamples element of 'dataset' that holds a usable biosample (a BioSample with a
// DNABarcode of a non-empty Name): its metadata's, else the one under the WellSample of its
// first collection; null when neither holds one. Points into 'dataset'.
const BAM::internal::DataSetElement* FindXmlBioSamples(const BAM::DataSet& dataset);

enum class BiosampleSource {
    None,        // no biosamples: the barcode mask stays as it is
    DatasetXml,  // the input dataset's
    CsvFile,     // --biosample-csv
};

struct BiosampleAssignment {
    BiosampleSource source = BiosampleSource::None;
    // Every biosample under (smaller, larger) and (larger, smaller); the first of a pair wins.
    BioSampleMap biosamples;
    // In the order the biosamples were read: (smaller, larger), and (larger, smaller) when the
    // two barcodes differ. Repeats are kept.
    std::vector<BarcodeIndexPair> pairs;
    // One flag per barcode, set for the barcodes some biosample names; empty with no source.
    std::vector<bool> namedBarcodes;
};

// The biosamples of a run. 'inputDataSet' is the input opened as a dataset (null for FASTA/FASTQ
// input, which has none). The input's biosamples win over --biosample-csv (WARN) unless
// --ignore-xml-biosamples, which without a CSV file gives none (WARN). A CSV file with only its
// header gives the source CsvFile and no biosample.
// Raises, besides the CSV file's refusals (ReadBiosampleCsv):
//   CommandLineArgsError: different barcodes without --different (unless --kelpra), same
//     barcodes without --same;
//   BarcodeError: a dataset pair of other than two names, a barcode name not in 'barcodes' (one
//     equal but for the case of letters is proposed, the lowest index when several are).
BiosampleAssignment ParseBiosamples(const BAM::DataSet* inputDataSet,
                                    const std::vector<Barcode>& barcodes,
                                    const PlexoSettings& settings);

// The report-only inference pass that biosamples run instead of the inference: the pass's
// settings and a mask of every barcode. Its mask and pairs are not kept.
using ReportOnlyPass =
    std::function<void(const PlexoSettings& passSettings, const std::vector<bool>& barcodeMask)>;

// Narrows 'barcodeMask' to the barcodes the biosamples name ('namedBarcodes'). When 'inference'
// is set, logs the WARN line that inference and biosamples do not combine, runs 'reportOnlyPass'
// with GuessPassSettings and an all-true mask, and clears 'inference'. Returns the settings of
// the rest of the run: no peek, no guess threshold or minimum count, GuessEnabled (the pairs
// are the listed ones), and GuessDone after the pass.
// Raises an "Internal error" alarm when the two masks differ in length, and BarcodeError
// "ERROR: No barcode used by the biosamples is in use!" when no barcode stays used (a CSV file
// with only its header, biosamples of ignored barcodes); the pass is not run then.
PlexoSettings CombineGuessMask(const PlexoSettings& settings, std::vector<bool>& barcodeMask,
                               const std::vector<bool>& namedBarcodes, bool& inference,
                               const ReportOnlyPass& reportOnlyPass);

}  // namespace Veltra::Plexo
