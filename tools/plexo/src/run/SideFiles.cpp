/*
 * Checks, before the command-line framework opens anything, whether a log or alarms file named on
 * the command line is one of the files the run reads. FilesReadBy rebuilds PositionalArgs from the
 * raw positional arguments alone. It resolves a JSON datastore to the input it names and opens the
 * input and barcode file as datasets, then hands the result to FilesRead. SideFileRefusal parses
 * the arguments with the interface's own parser, collects the files the framework would write, and
 * compares each with every file read.
 */
#include "run/SideFiles.h"

#include <exception>
#include <system_error>
#include <utility>

#include <marnel/cli2/BuiltinOptions.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Results.h>
#include <marnel/utility/StringUtils.h>

#include "input/InputDataSet.h"
#include "input/PositionalArgs.h"
#include "output/OutputGuard.h"
#include "settings/ToolOptions.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable path return false instead of throwing.
bool IsRegularFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// The files a dataset document (or a FASTA or FOFN file opened as one) lists; none when it
// cannot be opened. A BAM file is not opened: the run reads it and its index.
InputDataSet Listed(const fs::path& path) {
    InputDataSet listed;
    // A BAM path is never opened; only its index beside it is listed, so "in.bam" lists
    // "in.bam.vxi".
    if (path.extension() == ".bam") {
        listed.listedFiles.push_back(path.string() + ".vxi");
        return listed;
    }
    if (!IsRegularFile(path)) {
        return listed;
    }
    try {
        listed = OpenInputDataSet(path.string());
    } catch (const std::exception&) {
        // Not a dataset: the run says so when it opens it.
    }
    return listed;
}

}  // namespace

std::vector<ReadFile> FilesReadBy(const std::vector<fs::path>& positional) {
    PositionalArgs args;
    if (!positional.empty()) {
        args.inputPath = positional[0];
        // A ".json" regular file is taken as a datastore. Its path moves to datastore and
        // inputPath is cleared, so a datastore that cannot be read leaves an empty input path,
        // which FilesRead leaves out.
        if (args.inputPath.extension() == ".json" && IsRegularFile(args.inputPath)) {
            args.datastore = std::exchange(args.inputPath, fs::path{});
            try {
                args.inputPath = ReadDatastoreInput(args.datastore);
            } catch (const std::exception&) {
                // A datastore that names no file: the run reports it.
            }
        }
        args.inputDataSet = Listed(args.inputPath);
    }
    if (positional.size() > 1) {
        args.barcodeFile = positional[1];
        args.barcodeDataSet = Listed(args.barcodeFile);
    }
    return FilesRead(args);
}

std::string SideFileRefusal(const std::vector<std::string>& arguments,
                            const CLI_v2::Interface& interface) {
    CLI_v2::Results results;
    try {
        // A command line the parser refuses gives no refusal here, so the framework reports its
        // own parse error.
        results = CLI_v2::CommandLineParser{interface.Data()}.Parse(arguments);
    } catch (const std::exception&) {
        return {};
    }
    if (results[CLI_v2::Builtin::Help] || results[CLI_v2::Builtin::ShowAllHelp] ||
        results[CLI_v2::Builtin::Version]) {
        return {};
    }
    std::vector<std::pair<std::string, fs::path>> written;
    // Log files count only when the interface offers the log file option.
    if (interface.LogFileOption()) {
        for (const std::string& file : results.LogFiles()) {
            written.emplace_back("Log file", file);
        }
    }
    if (const fs::path alarms = results.AlarmsFile(); !alarms.empty()) {
        written.emplace_back("Alarms file", alarms);
    }
    if (written.empty()) {
        return {};
    }
    // Each file read, with what it is to the run.
    std::vector<std::pair<const char*, fs::path>> read;
    for (const ReadFile& file : FilesReadBy(results.PositionalArguments())) {
        read.emplace_back(file.barcodes ? "barcode file" : "input file", file.path);
    }
    if (const std::string csv = static_cast<std::string>(results[ToolOptions::BiosampleCsv]);
        !csv.empty()) {
        read.emplace_back("biosample file", csv);
    }
    // The first match found is the refusal: log files are checked before the alarms file, and
    // within each the read files are checked in FilesReadBy order, then the biosample CSV file.
    for (const auto& [what, path] : written) {
        if (path.empty()) {
            continue;
        }
        // Both sides go through ComparablePath, so two spellings of one file, such as "./in.bam"
        // and "in.bam", meet.
        const fs::path comparable = ComparablePath(path);
        for (const auto& [role, file] : read) {
            if (ComparablePath(file) == comparable) {
                return what + " " + Utility::QuotedPath(path.string()) + " and " + role + " " +
                       Utility::QuotedPath(file.string()) +
                       " are pointing to the same file. Aborting.";
            }
        }
    }
    return {};
}

}  // namespace Veltra::Plexo
