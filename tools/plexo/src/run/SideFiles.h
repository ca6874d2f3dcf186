// The files the command-line framework writes for a run, the log files (--log-file) and the
// alarms file (--alarms), checked against the files the run reads. The framework opens the log
// files before the runner starts, and the alarms file is written even for a run that fails at
// once, so main() checks them first, before the framework opens anything.
//
//     if (const std::string refusal = SideFileRefusal(arguments, interface); !refusal.empty()) {
//         std::cerr << "plexo ERROR: " << refusal << '\n';
//         return 1;
//     }
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <marnel/cli2/Interface.h>

#include "run/RunPlan.h"

namespace Veltra::Plexo {

// The files a run of these positional arguments reads (FilesRead), found without reading a
// record: a JSON datastore input and the file it names, a dataset's listed files, a BAM file's
// index, the barcode file and what it lists. An argument that cannot be read as such (missing,
// not a regular file, malformed) adds only its own name: the run itself reports it.
std::vector<ReadFile> FilesReadBy(const std::vector<std::filesystem::path>& positional);

// Empty when the command line is fine to run; otherwise the refusal of a log or alarms file that
// is a file the run reads (FilesReadBy, and the biosample CSV file), naming both:
//     Log file "./in.bam" and input file "in.bam" are pointing to the same file. Aborting.
//     Alarms file "bc.fasta" and barcode file "bc.fasta" are pointing to the same file. Aborting.
// A command line the framework will refuse, or one asking for help or the version, is left to it.
std::string SideFileRefusal(const std::vector<std::string>& arguments,
                            const CLI_v2::Interface& interface);

}  // namespace Veltra::Plexo
