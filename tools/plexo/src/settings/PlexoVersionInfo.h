// The tool's name, version and version tag. Construct one wherever the version is needed: the
// command-line interface, the version banner, the @PG record of output headers and the start
// status line. Shown together as "<Version> (commit <VersionTag>)".
//
// The version is the project's (CMake's project version), handed to the build as PLEXO_VERSION.
#pragma once

#include <string>

#ifndef PLEXO_VERSION
#error "PLEXO_VERSION must name the project version"
#endif

namespace Veltra::Plexo {

struct PlexoVersionInfo {
    std::string Name = "plexo";
    std::string Version = PLEXO_VERSION;
    std::string VersionTag = "v" PLEXO_VERSION;
};

}  // namespace Veltra::Plexo
