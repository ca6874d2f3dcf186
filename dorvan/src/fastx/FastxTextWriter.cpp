/*
 * Formats FASTA and FASTQ records into the writer's text buffer and passes each one to WriteText.
 * Both writers reject a filename without the matching extension at construction, and they report
 * the error under the component name the caller gives. BAM records are written in native
 * orientation, with false for the other two arguments of Sequence and Qualities. Raw records and
 * sequence objects are broken down into name, bases and qualities before formatting.
 */
#include <dorvan/fastx/FastxTextWriter.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RawBamRecord.h>
#include <dorvan/io/FileUtils.h>

#include "fastx/RecordText.h"
#include "utility/DorvanErrors.h"

namespace Veltra {
namespace Fastx {
namespace internal {

FastaTextWriter::FastaTextWriter(const std::string& filename, const std::string_view component) {
    // The check runs in the base constructor, before the derived file writer builds its output, so
    // a bad name fails before any file is opened.
    if (!BAM::IsFastaFilename(filename)) {
        BAM::internal::ThrowError(component, "not a recognized FASTA extension:\n  file: " +
                                                 BAM::internal::QuotedPath(filename));
    }
}

void FastaTextWriter::Write(const BAM::BamRecord& record) {
    Write(record.FullName(), record.Sequence(Data::Orientation::NATIVE, false, false));
}

void FastaTextWriter::Write(const BAM::RawBamRecord& record) {
    Write(record.Name(), record.Sequence());
}

void FastaTextWriter::Write(const FastaSequence& fasta) {
    Write(fasta.Name(), fasta.Bases());
}

void FastaTextWriter::Write(const std::string_view name, const std::string_view bases) {
    FastaRecordText(text_, name, bases);
    WriteText(text_);
}

FastqTextWriter::FastqTextWriter(const std::string& filename, const std::string_view component) {
    if (!BAM::IsFastqFilename(filename)) {
        BAM::internal::ThrowError(component, "not a recognized FASTQ extension:\n  file: " +
                                                 BAM::internal::QuotedPath(filename));
    }
}

void FastqTextWriter::Write(const BAM::BamRecord& record) {
    // The qualities are turned into FASTQ text first, so this record takes the overload that
    // accepts quality text.
    Write(record.FullName(), record.Sequence(Data::Orientation::NATIVE, false, false),
          record.Qualities(Data::Orientation::NATIVE, false, false).Fastq());
}

void FastqTextWriter::Write(const BAM::RawBamRecord& record) {
    Write(record.Name(), record.Sequence(), record.Qualities().Fastq());
}

void FastqTextWriter::Write(const FastqSequence& fastq) {
    // A FastqSequence's quality values go to the overload taking quality values, so they are not
    // converted to text first.
    Write(fastq.Name(), fastq.Bases(), fastq.Qualities());
}

void FastqTextWriter::Write(const std::string& name, const std::string& bases,
                            const Data::QualityValues& qualities) {
    FastqRecordText(text_, name, bases, qualities);
    WriteText(text_);
}

void FastqTextWriter::Write(const std::string& name, const std::string& bases,
                            const std::string& qualities) {
    FastqRecordText(text_, name, bases, qualities);
    WriteText(text_);
}

}  // namespace internal
}  // namespace Fastx
}  // namespace Veltra
