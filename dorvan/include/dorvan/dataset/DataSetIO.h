// Dataset documents in and out of memory. An input name is classified by its ending alone
// (case-insensitive): ".xml" a dataset XML document, ".bam" a BAM file, ".fofn" a file of file
// names (one input name per line, relative names taken against the list's own directory), a FASTA
// ending a FASTA file. Several inputs merge, in order, into the first one's document.
//
//     std::unique_ptr<DataSetBase> dataset = DataSetIO::FromUri("lists/run.fofn");
//     DataSetIO::ToFile(*dataset, "out/run.subreadset.xml", ResourceIdMode::AS_STORED);
//
// Errors are std::runtime_error texts "[dorvan] dataset I/O ERROR: ..." (DataSetFileException
// for files that cannot be opened or written); the failures of BamFile, the XML reader, the
// merge and ResolvePath pass through unchanged. A failure abandons the whole call. The functions
// keep no state.
#pragma once

#include <dorvan/dataset/DataSetTypes.h>
#include <dorvan/xml/XmlWriter.h>

#include <exception>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Veltra {
namespace BAM {

// A dataset file that could not be opened or written: "[dorvan] dataset I/O ERROR: <what>:\n
// file: <quoted name>" and, when the system gave one, "\n  reason: <system's text>".
class DataSetFileException : public std::exception {
  public:
    DataSetFileException(const std::string& what, const std::filesystem::path& file,
                         int errorNumber);
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

namespace DataSetIO {

// One document for all the names, merged in order. A BAM file gives an AlignmentSet when its
// header's sort order is exactly "coordinate", else a SubreadSet; a FASTA file a ReferenceSet;
// each with one resource named as the caller wrote it. A dataset XML document in the list (or in
// a file of file names) has its relative resource names rewritten against its own directory, so
// that they name the same files from the working directory. Throws "empty input URI list" and
// "unsupported extension:\n  file: <name>".
std::unique_ptr<DataSetBase> FromUris(const std::vector<std::string>& names);
std::unique_ptr<DataSetBase> FromUris(const std::vector<std::filesystem::path>& names);
// The one input as FromUris loads it, except that a dataset XML document keeps its resource
// names as written: DataSet, opening one name, takes that file's directory for them.
std::unique_ptr<DataSetBase> FromUri(const std::string& name);

// Throws "cannot load from empty XML string" for an empty text.
std::unique_ptr<DataSetBase> FromXmlString(const std::string& xml);

void ToStream(const DataSetBase& dataset, std::ostream& out, ResourceIdMode mode);
void ToStream(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out, ResourceIdMode mode);

// Writes the document under a unique temporary name beside 'fileName' and renames it over the
// target only when complete. On any failure the temporary file is removed, an existing target is
// left as it was, and DataSetFileException names 'fileName' ("could not open XML file for
// writing" or "could not write XML file"); the writer's own failures pass through.
void ToFile(const DataSetBase& dataset, const std::filesystem::path& fileName, ResourceIdMode mode);
void ToFile(const std::unique_ptr<DataSetBase>& dataset, const std::filesystem::path& fileName,
            ResourceIdMode mode);

}  // namespace DataSetIO
}  // namespace BAM
}  // namespace Veltra
