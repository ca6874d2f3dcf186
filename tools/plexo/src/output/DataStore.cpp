/*
 * Builds the JSON datastore that lists the dataset documents a BAM run wrote, and writes it
 * through a FileCommit. CreateDataStore makes one entry and DataStoreDocument wraps the entries.
 * DataStoreText renders the result, and WriteDataStore joins the last two to an output file.
 */
#include "output/DataStore.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/EntityTypes.h>
#include <marnel/utility/StringUtils.h>
#include <nlohmann/json.hpp>

#include "alarms/Alarms.h"
#include "output/OutputFiles.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// Each call reads the clock anew, so createdAt and modifiedAt (or updatedAt) of one object can
// differ slightly.
std::string Now() {
    return BAM::DataSet::ToIso8601(BAM::TimeUtils::CurrentTime());
}

}  // namespace

nlohmann::json CreateDataStore(const fs::path& bamFile, const std::string& name,
                               const fs::path& path, const int32_t index,
                               const InputFileType inputType, const std::string& uuid,
                               const fs::path& bamContent) {
    nlohmann::json entry = nlohmann::json::object();
    entry["createdAt"] = Now();
    entry["description"] = "Split BAM file by plexo";

    std::error_code error;
    // The error_code overload puts a missing or unreadable file in 'error' instead of throwing.
    // The alarm then names 'bamFile' even when the size was read from 'bamContent'.
    const std::uintmax_t size = fs::file_size(bamContent.empty() ? bamFile : bamContent, error);
    if (error) {
        throw internal::PathError("Cannot read the size of BAM file " +
                                      Utility::QuotedPath(bamFile.string()) + ": " +
                                      error.message(),
                                  "CreateDataStore");
    }
    entry["fileSize"] = static_cast<int64_t>(size);

    // Only SUBREADS and CCS get a file type; FASTA and FASTQ input is refused here.
    switch (inputType) {
        case InputFileType::SUBREADS:
            entry["fileTypeId"] = "Veltra.DataSet.SubreadSet";
            break;
        case InputFileType::CCS:
            entry["fileTypeId"] = "Veltra.DataSet.ConsensusReadSet";
            break;
        case InputFileType::FASTA:
        case InputFileType::FASTQ:
            throw internal::Alarm(Utility::AlarmType::FileFormatError, "Unsupported input type",
                                  "CreateDataStore");
    }
    entry["isChunked"] = false;
    entry["modifiedAt"] = Now();
    entry["name"] = name;
    entry["path"] = path.string();
    entry["sourceId"] = "barcoding.tasks.plexo-" + std::to_string(index);
    entry["uniqueId"] = uuid.empty() ? BAM::internal::GenerateUuid() : uuid;
    return entry;
}

nlohmann::json DataStoreDocument(nlohmann::json files) {
    // A default-constructed json is null; it becomes an empty array, so "files" is always a list.
    if (files.is_null()) {
        files = nlohmann::json::array();
    }
    nlohmann::json document = nlohmann::json::object();
    document["createdAt"] = Now();
    document["files"] = std::move(files);
    document["updatedAt"] = Now();
    document["version"] = "0.2.2";
    return document;
}

std::string DataStoreText(const nlohmann::json& document) {
    return document.dump(2);
}

void WriteDataStore(nlohmann::json files, const fs::path& file, Utility::FileCommit& commit) {
    std::string text;
    // The text is made in full before the output file is opened. A JSON error, such as text that
    // is not UTF-8, therefore leaves no file and is reported as a PathError naming 'file'.
    try {
        text = DataStoreText(DataStoreDocument(std::move(files)));
    } catch (const nlohmann::json::exception& e) {
        throw internal::PathError(
            "Cannot write datastore " + Utility::QuotedPath(file.string()) + ": " + e.what(),
            "WriteDataStore");
    }
    TextFile out{file};
    out.Stream() << text;
    out.Finish(commit);
}

}  // namespace Veltra::Plexo
