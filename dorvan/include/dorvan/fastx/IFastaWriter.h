// The interface of the FASTA writers: every record writer operation plus FASTA records and plain
// name-and-bases pairs. Each record becomes ">name\nbases\n", written byte for byte.
#pragma once

#include <string_view>

#include <dorvan/fastx/FastaSequence.h>
#include <dorvan/io/IRecordWriter.h>

namespace Veltra {
namespace Fastx {

class IFastaWriter : public BAM::IRecordWriter {
  public:
    using BAM::IRecordWriter::Write;

    virtual void Write(const FastaSequence& fasta) = 0;
    virtual void Write(std::string_view name, std::string_view bases) = 0;
};

}  // namespace Fastx
}  // namespace Veltra
