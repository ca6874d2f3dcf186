// The FASTA/FASTQ files of one barcode pair of a split run: the pair's reads in the output's own
// kind, and the gzip FASTQ written beside a pair's BAM with --fastq. Each is claimed with the
// run's output guard before it is opened, so a pair file can never be an input or another output.
//
// Writer thread only, like the naming context and the guard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/FileTypes.h"
#include "output/FastxWriters.h"
#include "output/OutputGuard.h"
#include "output/OutputNaming.h"

namespace Veltra::Plexo {

// MakeFastxWriter(type, PairFastxPath(...), pool) after claiming that path; a clash throws the
// guard's CommandLineArgsError alarm and opens nothing. A compressed writer compresses on 'pool'
// when given.
std::unique_ptr<FastxWriter> OpenPairFastxWriter(OutputNamingContext& naming, OutputGuard& guard,
                                                 OutputFileType type, const std::string& suffix,
                                                 int32_t first, int32_t second,
                                                 htsThreadPool* pool = nullptr);

// A CustomBgzipFastqWriter on PairFastqBesideBamPath(...) after claiming that path, compressing
// on 'pool' when given.
std::unique_ptr<FastxWriter> OpenPairFastqBesideBam(OutputNamingContext& naming, OutputGuard& guard,
                                                    int32_t first, int32_t second,
                                                    htsThreadPool* pool = nullptr);

}  // namespace Veltra::Plexo
