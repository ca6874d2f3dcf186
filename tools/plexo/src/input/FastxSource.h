// FASTA/FASTQ input: consensus reads given as FASTA or FASTQ (plain or gzip) become records of
// their own, each a group of one record, named and numbered from the entry name
// ("<movie>/<zmw>/ccs", optionally "/fwd" or "/rev").
//
//     const BAM::BamHeader header = FastxInputHeader();   // the one read group "default"
//     auto source = OpenFastxGroups("reads.fastq.gz", InputFileType::FASTQ, header);
//     for (ZmwGroup group; source->NextGroup(group);) { ... }
//
// Used by the producer's thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>

#include "input/FileTypes.h"
#include "input/ZmwGroupSource.h"

namespace Veltra::Plexo {

// The header of records made from FASTA/FASTQ entries: one read group "default" of read type
// CCS and movie name "default".
BAM::BamHeader FastxInputHeader();

// Turns entries into records sharing one header; logs once per maker that the names do not look
// like consensus reads.
class FastxRecordMaker {
  public:
    explicit FastxRecordMaker(BAM::BamHeader header);

    // A record with the entry's bases and qualities (FASTQ text, empty for FASTA), read group
    // "default", tags "za" (the name), "qs" 0, "qe" the base count and "zm" the ZMW number, and
    // the name as QNAME. Throws an "InputDataError" alarm "BAM record ERROR: malformed record
    // name <name>" for a name without a "/", std::invalid_argument or std::out_of_range "stoi"
    // for a second field that is no number, and the record's errors for qualities of another
    // length than the bases.
    BAM::BamRecord Make(const std::string& bases, const std::string& name,
                        const std::string& qualities);

  private:
    BAM::BamHeader header_;
    bool warned_ = false;
};

// The entries of a FASTA (type FASTA) or FASTQ (type FASTQ) file as one-record groups, in file
// order. Throws the readers' errors for a file that cannot be opened or read, and an
// "InputDataError" alarm naming the file for one whose first text is no record header ('@', or
// '>' as well for FASTA) and, naming the record too, for a FASTQ entry with bases but no
// qualities.
std::unique_ptr<IZmwGroupSource> OpenFastxGroups(const std::filesystem::path& input,
                                                 InputFileType type, const BAM::BamHeader& header);

}  // namespace Veltra::Plexo
