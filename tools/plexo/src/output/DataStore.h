// The JSON datastore: the list of dataset documents a BAM run wrote, for a workflow manager. One
// entry per document, each with the size of the BAM it describes; the document around them is
// written with its keys in byte order, an indentation of 2 and no final line feed.
//
//     nlohmann::json files = nlohmann::json::array();
//     files.push_back(CreateDataStore(pairBam, "Barcodes 0--0", childDocument, 0, inputType,
//                                     childUuid, stagedBam));
//     WriteDataStore(files, "out/run.json", commit);
//     ...
//     commit.Commit();  // with the pass's other outputs
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <marnel/utility/FileCommit.h>
#include <nlohmann/json_fwd.hpp>

#include "input/FileTypes.h"

namespace Veltra::Plexo {

// One entry: createdAt, description "Split BAM file by plexo", fileSize, fileTypeId (the dataset
// meta type of the input type), isChunked false, modifiedAt, name, path, sourceId
// ("barcoding.tasks.plexo-<index>") and uniqueId ('uuid', or a new random one when empty).
//
// 'bamFile' is the BAM the entry describes, as the run names it; its size (64 bits) is read from
// 'bamContent' when that is given (the temporary name under which the pass holds the BAM until
// it publishes it), else from 'bamFile'. 'path' is the dataset document as written, as the run
// names it (relative to the working directory unless absolute).
//
// Throws a "PathError" alarm naming 'bamFile' when its size cannot be read (a BAM this run wrote
// must be there), and a FileFormatError alarm "Unsupported input type" for FASTA/FASTQ input.
nlohmann::json CreateDataStore(const std::filesystem::path& bamFile, const std::string& name,
                               const std::filesystem::path& path, int32_t index,
                               InputFileType inputType, const std::string& uuid,
                               const std::filesystem::path& bamContent = {});

// The document: createdAt, files (the entries in the order given; an array, empty included),
// updatedAt and version "0.2.2".
nlohmann::json DataStoreDocument(nlohmann::json files);

// The document's text: indentation 2, keys in byte order, UTF-8 as it is, no final line feed.
// Throws nlohmann::json::type_error for text that is not UTF-8.
std::string DataStoreText(const nlohmann::json& document);

// Writes DataStoreDocument(files) under a temporary name beside 'file' and hands it to 'commit'.
// Throws a "PathError" alarm naming 'file' when it cannot be made, created or written; nothing
// is then handed over.
void WriteDataStore(nlohmann::json files, const std::filesystem::path& file,
                    Utility::FileCommit& commit);

}  // namespace Veltra::Plexo
