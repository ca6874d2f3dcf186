// The help of a multi-tool program: header, usage, its help and version options, the tools
// with their descriptions, the examples of the visible tools, the help footer and the closing
// block that also ends the single-tool help.
//
// Composed once at construction; writing it to a stream writes the text unchanged.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include <marnel/cli2/HelpMetrics.h>
#include <marnel/cli2/MultiToolInterface.h>

namespace Veltra::CLI_v2 {

class MultiToolHelpText {
  public:
    // SHOW lists hidden tools as well. Laid out for the terminal on standard output (see
    // HelpMetrics), or for the given maximum line width.
    MultiToolHelpText(MultiToolInterface interface, HiddenMode mode);
    MultiToolHelpText(MultiToolInterface interface, size_t maxLineWidth, HiddenMode mode);

    const std::string& Text() const { return text_; }

  private:
    void Compose();
    std::string ToolLines() const;
    std::string ExampleLines() const;

    HelpMetrics metrics_;
    MultiToolInterface interface_;
    std::string text_;
    bool showHidden_;
};

// Writes the text unchanged, without flushing.
std::ostream& operator<<(std::ostream& out, const MultiToolHelpText& help);

}  // namespace Veltra::CLI_v2
