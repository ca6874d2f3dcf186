// The input of a pass as ZMW groups: the records of one ZMW at a time, file after file (round
// robin over the files with --peek), with the input dataset's filters applied.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "score/ZmwGroup.h"

namespace Veltra::Plexo {

struct PlexoSettings;

// The input of a pass: ZMW groups (the records of one ZMW in file order) in input order.
class IZmwGroupSource {
  public:
    virtual ~IZmwGroupSource() = default;
    // Fills `group` with the next group and returns true, or returns false at the end.
    virtual bool NextGroup(ZmwGroup& group) = 0;
};

// Opens the BAM files for reading; `input` is the run's input (BAM file or dataset XML) whose
// filters select the records. Throws the readers' errors.
std::unique_ptr<IZmwGroupSource> OpenZmwGroups(const PlexoSettings& settings,
                                               const std::filesystem::path& input,
                                               const std::vector<std::filesystem::path>& bamFiles);

}  // namespace Veltra::Plexo
