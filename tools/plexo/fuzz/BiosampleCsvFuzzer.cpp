// The biosample CSV file (--biosample-csv) through ReadBiosampleCsv and ParseBiosamples against
// four barcodes; the first byte's low bits choose --same, --different and Kelpra mode. Rows keep
// the promises the registration relies on, and the biosamples those the outputs rely on: every
// pair under both orders with one record, indices inside the barcode list, printable names.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <marnel/alarms/AlarmException.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Interface.h>

#include "align/Barcode.h"
#include "input/Biosamples.h"
#include "settings/PlexoSettings.h"
#include "support/FuzzInput.h"

namespace {

namespace Plexo = Veltra::Plexo;
using Veltra::Fuzz::Require;

// One scratch file serves the whole process, and each input overwrites it; the path Write returns
// becomes the --biosample-csv setting.
Veltra::Fuzz::ScratchFile scratch{".biosamples.csv"};

// Parses the shortest valid command line (input BAM, barcode FASTA, output BAM), so every other
// option keeps the CLI's default and the fuzzer overrides only the biosample fields.
Plexo::PlexoSettings DefaultSettings() {
    const Veltra::CLI_v2::Interface interface = Plexo::PlexoSettings::CreateCLI();
    const Veltra::CLI_v2::Results results =
        Veltra::CLI_v2::CommandLineParser{interface.Data()}.Parse(
            {"plexo", "in.bam", "barcodes.fasta", "out.bam"});
    return Plexo::PlexoSettings{results};
}

// Indices 0 to 3. Two names differ only in case ("BC1003" and "bc1003"), so the CSV's barcode
// names must match by exact spelling.
const std::vector<Plexo::Barcode> kBarcodes{
    Plexo::Barcode{"bc1001", "ACGTAC"}, Plexo::Barcode{"bc1002", "GGCATT"},
    Plexo::Barcode{"BC1003", "TTACGG"}, Plexo::Barcode{"bc1003", "CCGGTA"}};

bool InRange(const int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < kBarcodes.size();
}

// Starting at 1 means the first row's line must be at least 2, and each later row's line must be
// strictly greater than the one before.
void CheckRows(const std::vector<Plexo::BiosampleCsvRow>& rows) {
    std::size_t previous = 1;
    for (const Plexo::BiosampleCsvRow& row : rows) {
        Require(row.line > previous, "rows out of line order");
        previous = row.line;
        // For example, firstBarcode "bc1001" and secondBarcode "bc1002" must give exactly
        // "bc1001--bc1002".
        Require(row.pair == row.firstBarcode + "--" + row.secondBarcode,
                "a pair that is not its two names joined by --");
        Require(row.uniqueId.empty() || Plexo::IsBiosampleUuid(row.uniqueId),
                "a unique id that is no UUID");
    }
}

void CheckAssignment(const Plexo::BiosampleAssignment& assigned) {
    Require(assigned.source == Plexo::BiosampleSource::CsvFile, "a CSV file read as no source");
    Require(assigned.namedBarcodes.size() == kBarcodes.size(), "not one flag per barcode");
    for (const auto& [key, info] : assigned.biosamples) {
        Require(info != nullptr, "a pair without its record");
        // The record keeps its indices low first, even when the key holds them the other way
        // round, such as key (3, 0) with BarcodePair (0, 3).
        const auto [low, high] = info->BarcodePair;
        Require(InRange(low) && InRange(high) && low <= high, "a record's pair out of order");
        // A lookup succeeds with either barcode order; a pair such as (2, 2) satisfies this by
        // finding itself.
        Require(assigned.biosamples.contains({key.second, key.first}), "a pair in one order only");
        Require(assigned.namedBarcodes[static_cast<std::size_t>(low)] &&
                    assigned.namedBarcodes[static_cast<std::size_t>(high)],
                "a biosample barcode not flagged");
        // Only bytes 32 to 126 pass, so a tab or newline kept from the file fails here.
        for (const char c : info->Name) {
            Require(c >= 32 && c <= 126, "a name byte outside the printable range");
        }
        Require(info->Name.empty() || (info->Name.front() != ' ' && info->Name.back() != ' '),
                "a name not trimmed");
    }
    for (const auto& [first, second] : assigned.pairs) {
        Require(assigned.biosamples.contains({first, second}), "a listed pair without biosample");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    // An empty input has no option byte, so there is nothing to decode.
    if (size == 0) {
        return 0;
    }
    // Parsed once per process; each input then edits its own copy.
    static const Plexo::PlexoSettings defaults = DefaultSettings();
    Plexo::PlexoSettings settings = defaults;
    // The option byte's bits: a byte of 5 (binary 101) sets KeepSymmetric and KelpraMode and
    // leaves KeepDifferent off.
    settings.KeepSymmetric = (data[0] & 1) != 0;
    settings.KeepDifferent = (data[0] & 2) != 0;
    settings.KelpraMode = (data[0] & 4) != 0;
    settings.BiosampleCsv = scratch.Write({data + 1, size - 1});
    try {
        // The rows are checked before ParseBiosamples reads the same file, which it does with a
        // null first argument and the four fixed barcodes.
        CheckRows(Plexo::ReadBiosampleCsv(settings.BiosampleCsv));
        CheckAssignment(Plexo::ParseBiosamples(nullptr, kBarcodes, settings));
    } catch (const std::exception&) {
    } catch (const Veltra::Utility::AlarmException&) {
    }
    return 0;
}
