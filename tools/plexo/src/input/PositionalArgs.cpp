/*
 * Checks the command line's positional arguments (input, barcodes, output, and optionally a
 * summary and an unbarcoded JSON path) and fills a PositionalArgs with them. ParsePositionalArgs
 * goes in a fixed order: the input must exist and be a regular file, a ".json" input is unwrapped
 * through its datastore, the output name is checked for control characters, then the input is
 * classified, which opens it as a dataset and reads BAM headers. Only then is the barcode file
 * opened, typed and parsed, and finally the summary name is checked. Fields are written as each
 * step passes, so a throw or a false return leaves the result partly filled.
 */
#include "input/PositionalArgs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <dorvan/io/BamFile.h>
#include <dorvan/io/FileUtils.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>
#include <boost/algorithm/string/predicate.hpp>
#include <nlohmann/json.hpp>

#include "alarms/Alarms.h"
#include "input/BarcodeFileParser.h"
#include "input/InputDataSet.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using Utility::AlarmType;

// The site name given to alarms raised from here unless a call names another.
constexpr char kFunction[] = "ParsePositionalArgs";
constexpr char kSegmentedReads[] =
    "Auto detected Brinto Segmented reads, turning on --per-read option.";

// Both located at the line that raises them.
Utility::AlarmException Alarm(AlarmType type, std::string message,
                              const internal::AlarmSite& site = {kFunction}) {
    return internal::Alarm(type, std::move(message), site);
}

// Every datastore message is of type "JsonError" and starts with "JSON Datastore: ".
Utility::AlarmException DatastoreError(const std::string& message,
                                       const internal::AlarmSite& site = {"operator()"}) {
    return internal::Alarm("JsonError", "JSON Datastore: " + message, site);
}

// The error_code overload turns a path that cannot be examined into false instead of a thrown
// filesystem_error.
bool Exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// Every file the run reads must be a regular file (or a symbolic link to one): a pipe, a device
// or a socket could not be read twice and might never end (/dev/zero). Checked before the file
// is opened; a file that does not exist is left to the checks that name it as missing.
void RefuseIrregularFile(const fs::path& path, const std::string& role) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // fs::status follows symbolic links, so a link to a regular file passes; a status error or a
    // missing file returns quietly.
    if (error || !fs::exists(status) || fs::is_regular_file(status)) {
        return;
    }
    throw Alarm(AlarmType::FileFormatError,
                role + " is not a regular file: " + Utility::QuotedPath(path.string()));
}

// The files a dataset names and the index beside each BAM file, checked before they are read.
void RefuseIrregularFiles(const InputDataSet& dataset, const fs::path& document) {
    for (const std::vector<std::string>* files : {&dataset.bamFiles, &dataset.listedFiles}) {
        for (const std::string& file : *files) {
            // The document itself is skipped, since the caller has already checked it under its
            // own role; a bare BAM input lists itself among its BAM files.
            if (file == document.string()) {
                continue;
            }
            // The role is chosen by suffix: "reads.bam.vxi" is named as an "Index file", any other
            // file as listed in the document.
            RefuseIrregularFile(file,
                                file.ends_with(".vxi")
                                    ? std::string{"Index file"}
                                    : "File listed in " + Utility::QuotedPath(document.string()));
        }
    }
}

// The output name goes into the @PG line of every BAM header the run writes: a control
// character (a line feed, a tab) would break the header. The name is shown quoted as QuotedPath
// shows names, with the control characters written as \n, \t or \xHH.
void RefuseControlCharacters(const fs::path& output) {
    const std::string name = output.string();
    const auto isControl = [](const char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1f and 0x7f (DEL) count as control characters.
        return byte < 0x20 || byte == 0x7f;
    };
    if (std::none_of(name.begin(), name.end(), isControl)) {
        return;
    }
    constexpr char kHex[] = "0123456789abcdef";
    std::string shown{"\""};
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Quotes and backslashes are escaped too, so the shown name cannot be mistaken for its
        // surrounding quotes or for an escape.
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (isControl(c)) {
            // Other control bytes are written as two lowercase hex digits: byte 0x1b gives kHex[1]
            // and kHex[11], "\x1b".
            shown += std::string{"\\x"} + kHex[byte >> 4] + kHex[byte & 0xf];
        } else {
            shown += c;
        }
    }
    shown += '"';
    throw Alarm(AlarmType::CommandLineArgsError,
                "Output file name holds a control character: " + shown);
}

struct ReadTypes {
    std::string readType;
    std::string source;
};

// The read type of the first read group and the first source seen, over every read group of
// every BAM file; mixtures are only logged.
ReadTypes ScanReadTypes(const std::vector<std::string>& bamFiles, const bool datasetInput) {
    ReadTypes found;
    // A separate flag, so that an empty read type in the first read group still becomes the
    // reference that later ones are compared with.
    bool first = true;
    for (const std::string& bamFile : bamFiles) {
        const BAM::BamFile file{bamFile};
        for (const BAM::ReadGroupInfo& readGroup : file.Header().ReadGroups()) {
            const std::string source = readGroup.SourceReadType().value_or("");
            // An empty source is never kept as the reference: a group without one followed by a
            // "CCS" group takes "CCS" without any message.
            if (found.source.empty()) {
                found.source = source;
            } else if (source != found.source) {
                // Only logged at FATAL level: the scan goes on and the first source seen stays.
                MARNEL_LOG_FATAL << "Do not mix data sources e.g. SOURCE=CCS / SOURCE=SUBREAD";
            }
            const std::string readType = readGroup.ReadType();
            if (first) {
                found.readType = readType;
                first = false;
            } else if (readType != found.readType) {
                // The wording differs only by input kind; a bare BAM input is told that
                // SubreadSets will be generated.
                if (datasetInput) {
                    MARNEL_LOG_WARN << "Do not mix and match different read types.";
                } else {
                    MARNEL_LOG_WARN
                        << "Do not mix and match different read types. Detected read groups with "
                           "different read types. Will generate SubreadSets!";
                }
            }
        }
    }
    return found;
}

bool IsSegmentedConsensus(const ReadTypes& types) {
    // Both compared case-insensitively: read type "SEGMENT" with source "CCS" counts.
    return boost::algorithm::iequals(types.readType, "segment") &&
           boost::algorithm::iequals(types.source, "ccs");
}

void TurnOnPerRead(PositionalArgs& result) {
    result.segmentedReads = true;
    MARNEL_LOG_INFO << kSegmentedReads;
}

// Classifies the input; false when it has nothing to read.
bool ClassifyInput(const fs::path& inputPath, const PlexoSettings& settings,
                   PositionalArgs& result) {
    InputDataSet& dataset = result.inputDataSet;
    const std::string input = inputPath.string();
    // FASTA and FASTQ inputs are recognized by name only; no dataset is opened, so inputDataSet
    // keeps a null dataset.
    if (BAM::IsFastaFilename(input)) {
        result.inputFileType = InputFileType::FASTA;
        return true;
    }
    if (BAM::IsFastqFilename(input)) {
        result.inputFileType = InputFileType::FASTQ;
        return true;
    }
    // Every other input, a bare BAM file included, is opened as a dataset and its files checked
    // before any of them is read.
    dataset = OpenInputDataSet(input);
    RefuseIrregularFiles(dataset, inputPath);
    // The extension test is case-sensitive: "reads.BAM" is classified by its dataset type below
    // instead.
    if (inputPath.extension() == ".bam") {
        if (dataset.bamFiles.empty()) {
            return false;
        }
        // The read type is the first read group's: "CCS" gives CCS, "SUBREAD" gives SUBREADS,
        // "SEGMENT" with a CCS source gives CCS and per-read, anything else SUBREADS with a
        // warning.
        const ReadTypes types = ScanReadTypes(dataset.bamFiles, false);
        if (boost::algorithm::iequals(types.readType, "ccs")) {
            result.inputFileType = InputFileType::CCS;
        } else if (boost::algorithm::iequals(types.readType, "subread")) {
            result.inputFileType = InputFileType::SUBREADS;
        } else if (IsSegmentedConsensus(types)) {
            result.inputFileType = InputFileType::CCS;
            TurnOnPerRead(result);
        } else {
            MARNEL_LOG_WARN << "Unknown read type '" << types.readType
                            << "', will generate use SubreadSets!";
            result.inputFileType = InputFileType::SUBREADS;
        }
        return true;
    }
    using Type = BAM::DataSet::TypeEnum;
    const Type type = dataset.type;
    if (type == Type::SubreadSet || type == Type::AlignmentSet) {
        result.inputFileType = InputFileType::SUBREADS;
        return true;
    }
    if (type == Type::ConsensusReadSet || type == Type::ConsensusAlignmentSet) {
        result.inputFileType = InputFileType::CCS;
        // With FailReadsOnly only the fail-read BAM resource counts: none returns false, one
        // returns true, more is refused; no segmented-read scan is made on this path.
        if (settings.FailReadsOnly) {
            if (dataset.failReadBamFiles.size() > 1) {
                throw Alarm(AlarmType::FileFormatError,
                            "Multiple FailReadBamFile resources found in dataset: " +
                                Utility::QuotedPath(input));
            }
            return dataset.failReadBamFiles.size() == 1;
        }
        if (dataset.bamFiles.empty()) {
            return false;
        }
        // The dataset's BAM files are scanned only to detect segmented consensus reads; the true
        // flag changes only the mixed-type warning's wording.
        if (IsSegmentedConsensus(ScanReadTypes(dataset.bamFiles, true))) {
            TurnOnPerRead(result);
        }
        return true;
    }
    // Any other dataset type, a ReferenceSet given as input for example, is refused with its type
    // name.
    throw Alarm(AlarmType::FileFormatError, "Unsupported input data file " +
                                                Utility::QuotedPath(input) + " of type " +
                                                dataset.typeName);
}

}  // namespace

fs::path ReadDatastoreInput(const fs::path& datastore) {
    std::ifstream in{datastore};
    if (!in) {
        throw std::runtime_error{"Cannot open JSON datastore " +
                                 Utility::QuotedPath(datastore.string())};
    }
    // Text that is not JSON makes the extraction below throw nlohmann's parse error, before any of
    // these checks.
    nlohmann::json json;
    in >> json;  // one value; whatever follows it is not read

    // A file holding "null", "{}" or "[]" is reported as empty.
    if (json.empty() && (json.is_null() || json.is_object() || json.is_array())) {
        throw DatastoreError("Empty file!");
    }
    // The top level must be an object with a "files" member: [{"files": ...}] is refused here.
    if (!json.is_object() || !json.contains("files")) {
        throw DatastoreError("Could not find files element!");
    }
    const nlohmann::json& files = json["files"];
    // A null "files" or an empty array or object is refused; a scalar "files" passes on to the
    // path check.
    if (files.is_null() || ((files.is_object() || files.is_array()) && files.empty())) {
        throw DatastoreError("files element is empty!");
    }
    if ((files.is_object() || files.is_array()) && files.size() > 1) {
        throw DatastoreError("files element contains more than ONE entry!");
    }
    // One entry is taken from an array or from an object's single member:
    // {"files":[{"path":"a.bam"}]} gives {"path":"a.bam"}; a scalar stands for itself and then
    // fails the path check.
    const nlohmann::json& entry = (files.is_object() || files.is_array()) ? *files.begin() : files;
    if (!entry.is_object() || !entry.contains("path")) {
        throw DatastoreError("Could not find path element!");
    }
    // nlohmann throws a type error for a "path" that is not a string; the path is returned as
    // written, not resolved against the datastore's directory.
    return entry["path"].get<std::string>();
}

bool ParsePositionalArgs(const std::vector<fs::path>& arguments, const PlexoSettings& settings,
                         PositionalArgs& result) {
    // At most five arguments are read; any beyond the fifth are ignored.
    if (arguments.size() < 3) {
        throw Alarm(AlarmType::CommandLineArgsError,
                    "Please provide all three arguments: input barcodes output");
    }

    result.inputPath = arguments[0];
    if (!Exists(result.inputPath)) {
        throw Alarm(
            AlarmType::FileNotFoundError,
            "Input data file does not exist: " + Utility::QuotedPath(result.inputPath.string()));
    }
    RefuseIrregularFile(result.inputPath, "Input data file");
    if (result.inputPath.extension() == ".json") {
        result.datastore = result.inputPath;
        // The path read from the datastore replaces the input, and only its regularity is checked
        // next.
        result.inputPath = ReadDatastoreInput(result.datastore);
        RefuseIrregularFile(result.inputPath, "Input data file");
    }
    // Checked before the input is classified, which opens datasets and reads BAM headers.
    RefuseControlCharacters(arguments[2]);

    // A false return leaves the barcode, output and summary fields as they were.
    if (!ClassifyInput(result.inputPath, settings, result)) {
        return false;
    }

    result.barcodeFile = arguments[1];
    if (!Exists(result.barcodeFile)) {
        throw Alarm(AlarmType::FileNotFoundError,
                    "Input barcode file does not exist: " +
                        Utility::QuotedPath(result.barcodeFile.string()));
    }
    RefuseIrregularFile(result.barcodeFile, "Input barcode file");
    result.barcodeDataSet = OpenInputDataSet(result.barcodeFile.string());
    const InputDataSet& barcodeDataSet = result.barcodeDataSet;
    RefuseIrregularFiles(barcodeDataSet, result.barcodeFile);
    // FASTA files named by the barcode dataset are checked as well, except the barcode file
    // itself.
    for (const std::string& file : barcodeDataSet.fastaFiles) {
        if (file != result.barcodeFile.string()) {
            RefuseIrregularFile(
                file, "File listed in " + Utility::QuotedPath(result.barcodeFile.string()));
        }
    }
    if (barcodeDataSet.type != BAM::DataSet::TypeEnum::BarcodeSet &&
        barcodeDataSet.type != BAM::DataSet::TypeEnum::ReferenceSet) {
        throw Alarm(AlarmType::FileFormatError,
                    "Unsupported barcode input file " +
                        Utility::QuotedPath(result.barcodeFile.string()) + " of type " +
                        barcodeDataSet.typeName);
    }
    result.barcodeSetType = barcodeDataSet.type;

    result.outputPath = arguments[2];
    // An existing output is only warned about, never refused here.
    if (Exists(result.outputPath)) {
        MARNEL_LOG_WARN << "Warning: Overwriting existing output file: "
                        << Utility::QuotedPath(result.outputPath.string());
    }

    if (result.outputPath.extension() == ".json" && !settings.SplitBamNamed) {
        throw Alarm(AlarmType::CommandLineArgsError,
                    "JSON output has to be combined with --split-bam-named!");
    }
    // Whatever the splitting options, no output may be an input or another output: the run plan
    // claims every output name against the files read here.

    const bool variableLength =
        ParseBarcodes(result.barcodeFile.string(), settings.KelpraMode, result.barcodes,
                      result.barcodeMask, result.fivePrime, result.sharedPrefixLength);

    // Exactly one barcode in use cannot pair with a different one: a mask {false, true, false}
    // with --different and no --same is refused.
    if (std::count(result.barcodeMask.begin(), result.barcodeMask.end(), true) == 1 &&
        settings.KeepDifferent && !settings.KeepSymmetric) {
        throw Alarm(AlarmType::CommandLineArgsError,
                    "Cannot combine option --different (find different barcodes at both ends of "
                    "sequence) and a single identified/provided barcode sequence!");
    }
    if (result.sharedPrefixLength > 0) {
        if (settings.WindowSize > 0) {
            MARNEL_LOG_WARN << "Option --window-size-bp has been set and a shared prefix has been "
                               "detected of length "
                            << result.sharedPrefixLength << "! No need for manual override!";
        }
        // 3.0 is compared as the value meaning the option was not set; any other multiplier draws
        // the warning.
        if (settings.WindowSizeMult != 3.0) {
            MARNEL_LOG_WARN << "Option --window-size-mult has been set and a shared prefix has "
                               "been detected of length "
                            << result.sharedPrefixLength << "! No need for manual override!";
        }
    }
    result.variableBarcodeRegionLength = variableLength;
    if (variableLength) {
        MARNEL_LOG_INFO << "Detected variable barcode length";
    }

    // With exactly three arguments, the summary and unbarcoded JSON paths keep whatever the caller
    // set.
    if (arguments.size() == 3) {
        return true;
    }
    result.summaryPath = arguments[3];
    const std::string summary = result.summaryPath.string();
    const std::size_t dot = summary.rfind('.');
    // The extension is everything after the last dot, lowercased: "out.BAM" gives "bam" and is
    // refused, a name with no dot is taken whole, and "run.d/summary" gives "d/summary", which
    // passes.
    std::string extension = dot == std::string::npos ? summary : summary.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (extension == "bam" || extension == "csv" || extension == "json") {
        throw Alarm(AlarmType::FileFormatError, "File extension \"" + extension +
                                                    "\" is not allowed for summary file. Try "
                                                    ".summary or .txt");
    }
    if (arguments.size() >= 5) {
        // The fifth argument is taken as it stands, with no check of its name or its existence.
        result.unbarcodedJsonPath = arguments[4];
    }
    return true;
}

}  // namespace Veltra::Plexo
