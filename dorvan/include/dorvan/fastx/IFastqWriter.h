// The interface of the FASTQ writers: every record writer operation plus FASTQ records, names and
// bases with quality values, and names and bases with a ready quality text. Each record becomes
// "@name\nbases\n+\nqualities\n", written byte for byte; empty qualities are written as one '!'
// per base.
#pragma once

#include <string>

#include <dorvan/fastx/FastqSequence.h>
#include <dorvan/io/IRecordWriter.h>
#include <marnel/data/QualityValues.h>

namespace Veltra {
namespace Fastx {

class IFastqWriter : public BAM::IRecordWriter {
  public:
    using BAM::IRecordWriter::Write;

    virtual void Write(const FastqSequence& fastq) = 0;
    virtual void Write(const std::string& name, const std::string& bases,
                       const Data::QualityValues& qualities) = 0;
    // 'qualities' is FASTQ text, written unchanged whatever its length.
    virtual void Write(const std::string& name, const std::string& bases,
                       const std::string& qualities) = 0;
};

}  // namespace Fastx
}  // namespace Veltra
