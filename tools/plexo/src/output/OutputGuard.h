// OutputGuard: keeps a run from writing over its own inputs or writing two outputs to one file.
// Paths are compared in their weakly canonical form, so "./in.bam", "in.bam" and "/abs/in.bam"
// are one file, as are names reached through symbolic links of existing directories.
//
//     OutputGuard guard;
//     guard.ProtectInput(inputPath);          // and every file the input lists
//     guard.ProtectBarcodeFile(barcodePath);  // and its FASTA files
//     for (const auto& path : FixedOutputs(...)) guard.Claim(path);   // before opening any
//
// The run's fixed outputs are claimed on the main thread before any output is opened; per-pair
// files are claimed by the writer thread when it first opens them. The guard is handed from the
// one to the other and never used by two threads at once.
#pragma once

#include <filesystem>
#include <map>

namespace Veltra::Plexo {

class OutputGuard {
  public:
    void ProtectInput(const std::filesystem::path& path);
    void ProtectBarcodeFile(const std::filesystem::path& path);

    // Records 'path' as an output. Throws a CommandLineArgsError alarm when it is an input
    // ("Input and output files are pointing to the same file. Aborting."), a barcode file
    // ("Barcode and output files are pointing to the same file. Aborting.") or an output already
    // claimed ("Output files are pointing to the same file: "<path>". Aborting.").
    void Claim(const std::filesystem::path& path);

  private:
    enum class Role { Input, BarcodeFile, Output };
    void Add(const std::filesystem::path& path, Role role);

    std::map<std::filesystem::path, Role> files_;
};

// The form in which paths are compared: absolute, with "." and ".." and the symbolic links of
// its existing part resolved.
std::filesystem::path ComparablePath(const std::filesystem::path& path);

}  // namespace Veltra::Plexo
