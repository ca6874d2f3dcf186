/*
 * Turns input names into datasets and writes datasets back out as XML. Each name is classified by
 * its extension as XML, BAM, FOFN or FASTA and loaded by its own reader. Load merges the results
 * in list order into the first one with operator+=, and a FOFN feeds its resolved entries back
 * through Load. For listed XML documents, relative ResourceId attributes of external resources and
 * their file indices are rebased onto the XML file's directory, while a single name opened through
 * FromUri keeps its paths. Writing renders the whole document in memory, writes it to a fresh
 * sibling temporary file and renames that over the target, removing the temporary on failure.
 */
#include <dorvan/dataset/DataSetIO.h>

#include <dorvan/io/BamFile.h>
#include <dorvan/io/FileUtils.h>
#include <dorvan/utility/ErrnoReason.h>
#include <dorvan/xml/XmlReader.h>

#include "utility/DorvanErrors.h"
#include "utility/SiblingNames.h"
#include "xml/XmlParseError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace Veltra {
namespace BAM {
namespace {

// Component name put in front of every error thrown from here, DataSetFileException messages
// included.
constexpr std::string_view kComponent{"dataset I/O"};

enum class InputKind { XML, BAM, FOFN, FASTA };

// Compares the last suffix.size() characters one by one after toupper, so "reads.BAM" ends with
// ".bam"; a name shorter than the suffix never matches.
bool EndsWithIgnoringCase(const std::string_view name, const std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        // Cast to unsigned char first, because toupper is undefined for negative char values other
        // than EOF.
        const auto a = static_cast<unsigned char>(tail[i]);
        const auto b = static_cast<unsigned char>(suffix[i]);
        if (std::toupper(a) != std::toupper(b))
            return false;
    }
    return true;
}

// Checked in this order and only against the final extension, so "a.bam.xml" is XML. A name of
// none of the four kinds throws with the file named.
InputKind Classify(const std::string& name) {
    if (EndsWithIgnoringCase(name, ".xml"))
        return InputKind::XML;
    if (EndsWithIgnoringCase(name, ".bam"))
        return InputKind::BAM;
    if (EndsWithIgnoringCase(name, ".fofn"))
        return InputKind::FOFN;
    if (IsFastaFilename(name))
        return InputKind::FASTA;
    internal::ThrowError(kComponent, "unsupported extension:\n  file: " + name);
}

// The directory relative names in 'file' are taken against: its parent part, or ".".
std::string DirectoryOf(const std::string& file) {
    // Examples: "runs/a.fofn" gives "runs", while "a.fofn" has an empty parent and gives ".".
    const std::filesystem::path parent = std::filesystem::path{file}.parent_path();
    return parent.empty() ? std::string{"."} : parent.string();
}

// Rewrites the ResourceId of every resource and file index below 'list' (an ExternalResources
// element) against 'directory'.
void RebaseResources(internal::DataSetElement& list, const std::string& directory) {
    // Only ExternalResource children are rewritten; null entries and other elements are skipped,
    // and a resource without a ResourceId attribute is left without one.
    for (const auto& resource : list.Children()) {
        if (!resource || resource->LocalName() != "ExternalResource")
            continue;
        auto& attributes = resource->Attributes();
        if (const auto id = attributes.find("ResourceId"); id != attributes.end())
            id->second = ResolvePath(id->second, directory);
        for (const auto& child : resource->Children()) {
            if (!child)
                continue;
            // Nested ExternalResources are rebased recursively against the same directory, and
            // each FileIndex under FileIndices has its ResourceId resolved like its resource's.
            if (child->LocalName() == "ExternalResources") {
                RebaseResources(*child, directory);
            } else if (child->LocalName() == "FileIndices") {
                for (const auto& index : child->Children()) {
                    if (!index || index->LocalName() != "FileIndex")
                        continue;
                    auto& indexAttributes = index->Attributes();
                    if (const auto id = indexAttributes.find("ResourceId");
                        id != indexAttributes.end())
                        id->second = ResolvePath(id->second, directory);
                }
            }
        }
    }
}

std::unique_ptr<DataSetBase> FromXmlFile(const std::string& name) {
    // errno is cleared first so the exception carries 0 rather than a stale value when the open
    // fails without setting it.
    errno = 0;
    std::ifstream in{name};
    if (!in)
        throw DataSetFileException{"could not open XML file for reading", name, errno};
    // The reader's messages name no file: add it, and where the parser stopped.
    try {
        return XmlReader::FromStream(in);
    } catch (const internal::XmlParseError& e) {
        throw std::runtime_error{std::string{e.what()} + "\n  file: " + internal::QuotedPath(name) +
                                 "\n  offset: " + std::to_string(e.Offset())};
    } catch (const std::runtime_error& e) {
        // Other runtime errors keep their text and gain only the quoted file name; exceptions of
        // other types pass through unchanged.
        throw std::runtime_error{std::string{e.what()} + "\n  file: " + internal::QuotedPath(name)};
    }
}

std::unique_ptr<DataSetBase> FromBamFile(const std::string& name) {
    const BamFile bam{name};
    std::unique_ptr<DataSetBase> dataset;
    // Only a header sort order of exactly "coordinate" gives an AlignmentSet; "queryname",
    // "unsorted" or an empty order give a SubreadSet. Either way the set holds one external
    // resource built from the opened BAM.
    if (bam.Header().SortOrder() == "coordinate")
        dataset = std::make_unique<AlignmentSet>();
    else
        dataset = std::make_unique<SubreadSet>();
    ExternalResource resource{bam};
    dataset->ExternalResources().Add(resource);
    return dataset;
}

std::unique_ptr<DataSetBase> FromFasta(const std::string& name) {
    auto dataset = std::make_unique<ReferenceSet>();
    // The FASTA is recorded under its name as given, with the reference file metatype, in a new
    // ReferenceSet.
    ExternalResource resource{"Veltra.ReferenceFile.ReferenceFastaFile", name};
    dataset->ExternalResources().Add(resource);
    return dataset;
}

// Declared ahead because FromFofn and Load call each other.
std::unique_ptr<DataSetBase> Load(const std::vector<std::string>& names, bool rebaseXml);

std::unique_ptr<DataSetBase> FromFofn(const std::string& name) {
    // Each entry is resolved against the FOFN's own directory, not the working directory, before
    // any of them is loaded.
    const std::string directory = DirectoryOf(name);
    errno = 0;
    std::ifstream in{name};
    if (!in)
        throw DataSetFileException{"could not open FOFN for reading", name, errno};
    std::vector<std::string> entries;
    for (const std::filesystem::path& entry : ReadFilePathList(in))
        entries.push_back(ResolvePath(entry.string(), directory));
    // The entries load as a list with rebasing on, so XML files named in a FOFN get their
    // resources rebased too, and a FOFN may list further FOFNs.
    return Load(entries, true);
}

// 'rebaseXml': the names form a list (given by the caller or read from a file of file names),
// whose document takes the working directory as its own; a listed XML document's relative
// resources are therefore rebased from the XML file's directory. A single name opened by
// DataSet keeps its names: the handle takes that file's directory instead.
std::unique_ptr<DataSetBase> Load(const std::vector<std::string>& names, const bool rebaseXml) {
    // An empty list is an error rather than an empty dataset.
    if (names.empty())
        internal::ThrowError(kComponent, "empty input URI list");
    std::unique_ptr<DataSetBase> result;
    for (const std::string& name : names) {
        std::unique_ptr<DataSetBase> dataset;
        switch (Classify(name)) {
            case InputKind::XML: {
                dataset = FromXmlFile(name);
                if (rebaseXml) {
                    const std::string directory = DirectoryOf(name);
                    // Only the root's own ExternalResources children are passed in;
                    // RebaseResources descends into what lies below them.
                    for (const auto& child : dataset->Children()) {
                        if (child && child->LocalName() == "ExternalResources")
                            RebaseResources(*child, directory);
                    }
                }
                break;
            }
            case InputKind::BAM:
                dataset = FromBamFile(name);
                break;
            case InputKind::FOFN:
                dataset = FromFofn(name);
                break;
            case InputKind::FASTA:
                dataset = FromFasta(name);
                break;
        }
        // The first dataset fixes the result and its type; each later one is merged into it, so
        // listing an AlignmentSet and then a SubreadSet makes operator+= throw, while a generic
        // DataSet merges into any type.
        if (!result)
            result = std::move(dataset);
        else
            *result += *dataset;
    }
    return result;
}

// Writes all of 'text' to 'fd'; false with errno set on failure.
bool WriteAll(const int fd, const std::string& text) {
    // ::write may store fewer bytes than asked, so the loop advances past what was written and
    // sends the rest; an EINTR interruption retries without advancing.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

DataSetFileException::DataSetFileException(const std::string& what,
                                           const std::filesystem::path& file,
                                           const int errorNumber) {
    std::ostringstream message;
    message << internal::ErrorText(kComponent, what)
            << ":\n  file: " << internal::QuotedPath(file.string());
    // errno is swapped in only for PrintErrnoReason and restored afterwards, so building the
    // exception leaves the caller's errno as it was.
    const int saved = errno;
    errno = errorNumber;
    PrintErrnoReason(message);
    errno = saved;
    message_ = message.str();
}

namespace DataSetIO {

// A caller's list rebases XML resources, unlike FromUri.
std::unique_ptr<DataSetBase> FromUris(const std::vector<std::string>& names) {
    return Load(names, true);
}

// Paths are converted to native strings and loaded as the string list.
std::unique_ptr<DataSetBase> FromUris(const std::vector<std::filesystem::path>& names) {
    std::vector<std::string> texts;
    texts.reserve(names.size());
    for (const auto& name : names)
        texts.push_back(name.string());
    return FromUris(texts);
}

std::unique_ptr<DataSetBase> FromUri(const std::string& name) {
    // A single name loads without rebasing: XML resource paths stay as written in the document.
    return Load(std::vector<std::string>{name}, false);
}

std::unique_ptr<DataSetBase> FromXmlString(const std::string& xml) {
    // An empty string is refused here before the reader sees it.
    if (xml.empty())
        internal::ThrowError(kComponent, "cannot load from empty XML string");
    std::istringstream in{xml};
    return XmlReader::FromStream(in);
}

void ToStream(const DataSetBase& dataset, std::ostream& out, const ResourceIdMode mode) {
    XmlWriter::ToXml(dataset, out, mode);
}

void ToStream(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out,
              const ResourceIdMode mode) {
    // The pointer must not be null; it is dereferenced unchecked.
    ToStream(*dataset, out, mode);
}

void ToFile(const DataSetBase& dataset, const std::filesystem::path& fileName,
            const ResourceIdMode mode) {
    // The whole document first: a writer failure leaves no file behind at all.
    std::ostringstream text;
    XmlWriter::ToXml(dataset, text, mode);

    // The temporary sits next to the target so the final rename stays in one directory; O_EXCL
    // makes the open fail rather than reuse an existing file of that name.
    const std::filesystem::path temporary = internal::UniqueSiblingName(fileName, ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw DataSetFileException{"could not open XML file for writing", fileName, errno};
    bool ok = WriteAll(fd, text.str());
    // errno is captured right after the failing step, before close can overwrite it; a close
    // failure counts only when the writes succeeded, so the first error is the one reported.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename replaces any existing target in one step, so readers see either the old file or the
    // complete new one.
    if (ok && std::rename(temporary.c_str(), fileName.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // On any failure the temporary is removed, the target is left as it was, and the error
        // number saved above is reported.
        internal::RemoveQuietly(temporary);
        throw DataSetFileException{"could not write XML file", fileName, error};
    }
}

void ToFile(const std::unique_ptr<DataSetBase>& dataset, const std::filesystem::path& fileName,
            const ResourceIdMode mode) {
    ToFile(*dataset, fileName, mode);
}

}  // namespace DataSetIO

void DataSetBase::Save(const std::string& fileName, const int pathMode) const {
    // pathMode is cast to ResourceIdMode without a range check.
    DataSetIO::ToFile(*this, fileName, static_cast<ResourceIdMode>(pathMode));
}

void DataSetBase::SaveToStream(std::ostream& stream, const int pathMode) const {
    DataSetIO::ToStream(*this, stream, static_cast<ResourceIdMode>(pathMode));
}

}  // namespace BAM
}  // namespace Veltra
