// The tool's name, version and version tag. Construct one wherever the version is needed: the
// command-line interface, the version banner, the @PG record of output headers and the start
// status line. Shown together as "<Version> (commit <VersionTag>)".
#pragma once

#include <string>

namespace Veltra::Plexo {

struct PlexoVersionInfo {
    std::string Name = "plexo";
    std::string Version = "2.13.0";
    std::string VersionTag = "v2.13.0";
};

}  // namespace Veltra::Plexo
