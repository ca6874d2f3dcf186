/*
 * Turns BAM records into FASTA or FASTQ entries. The header is the record's name, or its za tag
 * when it has one, followed by " name=value" for each tag that is not left out. Numbers are
 * printed as decimal text and arrays as comma lists. FastaOutput and FastqOutput reuse one header
 * buffer per writer and pass the header, sequence and (for FASTQ) qualities to a plain or bgzip
 * file writer. MakeFastxWriter chooses among those four writers by output type.
 */
#include "output/FastxWriters.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <dorvan/bam/Tag.h>
#include <marnel/data/Strand.h>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {
namespace {

// Integers are widened to 64 bits before to_chars, so 24 bytes holds any value, sign included. A
// uint8 value of 10 is written as "10".
template <typename T>
void AppendNumber(std::string& out, const T value) {
    if constexpr (std::is_floating_point_v<T>) {
        // The stream's default format: six significant digits, exponent form when needed.
        char buffer[32];
        const int length = std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
        out.append(buffer, static_cast<std::size_t>(length));
    } else {
        char buffer[24];
        // 8-bit values widened, so that they are numbers, never raw bytes: kinetics arrays hold
        // line feeds and NULs that would break the entry.
        const auto result = std::to_chars(
            buffer, buffer + sizeof(buffer),
            static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(value));
        out.append(buffer, result.ptr);
    }
}

// Commas go only between elements, so an empty array appends nothing and the tag appears as
// "name=".
template <typename T>
void AppendJoined(std::string& out, const std::vector<T>& values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k != 0) {
            out += ',';
        }
        AppendNumber(out, values[k]);
    }
}

// An INVALID tag appends no value. Every integer type up to INT32 fits in ToInt32, but UINT32
// needs its own case because its values can pass INT32's maximum.
void AppendValue(std::string& out, const BAM::Tag& tag) {
    using BAM::TagDataType;
    switch (tag.Type()) {
        case TagDataType::INVALID:
            break;
        case TagDataType::INT8:
        case TagDataType::UINT8:
        case TagDataType::INT16:
        case TagDataType::UINT16:
        case TagDataType::INT32:
            AppendNumber(out, tag.ToInt32());
            break;
        case TagDataType::UINT32:
            AppendNumber(out, tag.ToUInt32());
            break;
        case TagDataType::FLOAT:
            AppendNumber(out, tag.ToFloat());
            break;
        case TagDataType::STRING:
            out += tag.ToString();
            break;
        case TagDataType::INT8_ARRAY:
            AppendJoined(out, tag.ToInt8Array());
            break;
        case TagDataType::UINT8_ARRAY:
            AppendJoined(out, tag.ToUInt8Array());
            break;
        case TagDataType::INT16_ARRAY:
            AppendJoined(out, tag.ToInt16Array());
            break;
        case TagDataType::UINT16_ARRAY:
            AppendJoined(out, tag.ToUInt16Array());
            break;
        case TagDataType::INT32_ARRAY:
            AppendJoined(out, tag.ToInt32Array());
            break;
        case TagDataType::UINT32_ARRAY:
            AppendJoined(out, tag.ToUInt32Array());
            break;
        case TagDataType::FLOAT_ARRAY:
            AppendJoined(out, tag.ToFloatArray());
            break;
    }
}

// za is dropped because the header already uses it as the name. ql and qt are dropped only from
// FASTA, which has no quality line.
bool LeftOut(std::string_view name, bool fastq) {
    for (const std::string_view always : {"za", "RG", "zm", "ls", "ds", "ML", "MM"}) {
        if (name == always) {
            return true;
        }
    }
    return !fastq && (name == "ql" || name == "qt");
}

}  // namespace

// Converts the raw record to a BamRecord and passes it to the BamRecord overload of Write.
void FastxWriter::Write(const BAM::RawBamRecord& record) {
    Write(BAM::BamRecord{record});
}

namespace internal {

template <typename FileWriter>
void FastaOutput<FileWriter>::Write(const BAM::BamRecord& record) {
    // AppendFastxHeader only appends, so the reused buffer must be cleared or each header would
    // carry the previous record's text.
    header_.clear();
    AppendFastxHeader(record, false, header_);
    file_.Write(header_, record.Sequence(Data::Orientation::NATIVE));
}

template <typename FileWriter>
void FastqOutput<FileWriter>::Write(const BAM::BamRecord& record) {
    header_.clear();
    AppendFastxHeader(record, true, header_);
    file_.Write(header_, record.Sequence(Data::Orientation::NATIVE),
                record.Qualities(Data::Orientation::NATIVE));
}

// These explicit instantiations let the templates defined in this file be used from other files.
template class FastaOutput<Fastx::FastaWriter>;
template class FastaOutput<Fastx::BgzipFastaWriter>;
template class FastqOutput<Fastx::FastqWriter>;
template class FastqOutput<Fastx::BgzipFastqWriter>;

}  // namespace internal

// OutputFileType::BAM and any other value leave the switch and raise a FileFormatError alarm.
std::unique_ptr<FastxWriter> MakeFastxWriter(const OutputFileType type, const std::string& filename,
                                             htsThreadPool* pool) {
    // Plain text too goes to a temporary file: an earlier output stays whole until the run
    // publishes its own.
    const Fastx::PlainWriterConfig tempFile{true};
    // All compressed writers share the caller's thread pool rather than starting threads of their
    // own.
    BAM::BgzipWriterConfig compressed;
    compressed.SharedPool = pool;
    switch (type) {
        case OutputFileType::FASTA:
            return std::make_unique<CustomFastaWriter>(filename, tempFile);
        case OutputFileType::FASTA_GZ:
            return std::make_unique<CustomBgzipFastaWriter>(filename, compressed);
        case OutputFileType::FASTQ:
            return std::make_unique<CustomFastqWriter>(filename, tempFile);
        case OutputFileType::FASTQ_GZ:
            return std::make_unique<CustomBgzipFastqWriter>(filename, compressed);
        case OutputFileType::BAM:
            break;
    }
    throw internal::Alarm(Utility::AlarmType::FileFormatError, "Requested unknown fastx writer",
                          "MakeFastxWriter");
}

// Appends to 'out' without clearing it. Tags appear in the order raw.Tags() gives them. For
// example, za="x" and an int tag np=5 give "x np=5".
void AppendFastxHeader(const BAM::BamRecord& record, const bool fastq, std::string& out) {
    const BAM::RawBamRecord& raw = record.Impl();
    if (raw.HasTag("za")) {
        out += raw.TagValue("za").ToString();
    } else {
        out += record.FullName();
    }
    for (const auto& [name, tag] : raw.Tags()) {
        if (LeftOut(name, fastq)) {
            continue;
        }
        out += ' ';
        out += name;
        out += '=';
        AppendValue(out, tag);
    }
}

// Returns the header in a new string instead of appending it to a caller's buffer.
std::string BuildFastxHeader(const BAM::BamRecord& record, const bool fastq) {
    std::string header;
    AppendFastxHeader(record, fastq, header);
    return header;
}

}  // namespace Veltra::Plexo
