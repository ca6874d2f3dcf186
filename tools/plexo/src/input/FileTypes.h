// The kinds of input a run reads and of output it writes. The argument checks decide both; the
// producer, the writer thread and the output writers branch on them.
#pragma once

#include <cstdint>

namespace Veltra::Plexo {

enum class InputFileType : int32_t {
    SUBREADS = 0,
    CCS = 1,
    FASTA = 2,
    FASTQ = 3,
};

// BAM also stands for an output named ".json" or with a dataset XML suffix.
enum class OutputFileType : int32_t {
    BAM = 0,
    FASTA = 1,
    FASTA_GZ = 2,
    FASTQ = 3,
    FASTQ_GZ = 4,
};

}  // namespace Veltra::Plexo
