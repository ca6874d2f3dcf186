// Builders shared by the tests of the run's set-up (arguments, barcodes, names, outputs):
// settings from a command line, the alarm a call raises, small text and FASTA files, and a scope
// that runs in another working directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <marnel/alarms/AlarmException.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Interface.h>

#include "settings/PlexoSettings.h"

namespace Veltra::Plexo::test {

// Checked settings of "plexo <options> in.bam barcodes.fa out.bam".
inline PlexoSettings SettingsFor(std::vector<std::string> options = {}) {
    static const CLI_v2::Interface interface = PlexoSettings::CreateCLI();
    options.insert(options.begin(), "plexo");
    options.insert(options.end(), {"in.bam", "barcodes.fa", "out.bam"});
    const CLI_v2::Results results = CLI_v2::CommandLineParser{interface.Data()}.Parse(options);
    PlexoSettings settings{results};
    settings.CheckSettings(results);
    return settings;
}

struct RaisedAlarm {
    std::string name;
    std::string message;
    std::string severity;
};

// The alarm 'f' raises; empty fields when it raises none.
template <typename F>
RaisedAlarm AlarmOf(F&& f) {
    try {
        f();
    } catch (const Utility::AlarmException& e) {
        return {e.Name(), e.Message(), e.Severity()};
    }
    return {};
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out{path, std::ios::binary};
    out << text;
}

// A FASTA file of (name, bases) entries.
inline void WriteFasta(const std::filesystem::path& path,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text;
    for (const auto& [name, bases] : entries) {
        text += ">" + name + "\n" + bases + "\n";
    }
    WriteText(path, text);
}

// A dataset document of this type listing these (meta type, file) resources and supplemental
// resources.
inline std::string DataSetXml(
    const std::string& type, const std::vector<std::pair<std::string, std::string>>& resources,
    const std::vector<std::pair<std::string, std::string>>& supplemental = {}) {
    const auto list = [](const std::vector<std::pair<std::string, std::string>>& entries) {
        std::string text;
        for (const auto& [metaType, file] : entries) {
            text += "<ExternalResource MetaType=\"" + metaType + "\" ResourceId=\"" + file + "\"/>";
        }
        return text;
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + type +
                      "><DataSetMetadata/><ExternalResources>" + list(resources) +
                      "</ExternalResources>";
    if (!supplemental.empty()) {
        xml += "<SupplementalResources>" + list(supplemental) + "</SupplementalResources>";
    }
    return xml + "</" + type + ">\n";
}

inline constexpr char kConsensusBam[] = "Veltra.ConsensusReadFile.ConsensusReadBamFile";
inline constexpr char kFailReadBam[] = "Veltra.ConsensusReadFile.FailReadBamFile";

// Runs in 'directory' until destroyed, then returns to the previous working directory.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& directory)
        : previous_{std::filesystem::current_path()} {
        std::filesystem::current_path(directory);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace Veltra::Plexo::test
