// The help of a single-tool application: header, usage, positional arguments, option groups
// (the built-in options last), the help footer and a fixed closing block, laid out in shared
// columns by HelpMetrics.
//
// Composed once at construction; writing it to a stream writes the text unchanged.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include <marnel/cli2/HelpMetrics.h>
#include <marnel/cli2/Interface.h>

namespace Veltra::CLI_v2 {

class HelpText {
  public:
    // Laid out for the terminal on standard output (see HelpMetrics).
    HelpText(Interface interface, HiddenMode mode);
    HelpText(Interface interface, size_t maxLineWidth, HiddenMode mode);

    const std::string& Text() const { return text_; }

  private:
    void Compose();
    std::string GroupText(const std::string& title,
                          const std::vector<internal::OptionData>& options) const;
    std::string FullDescription(const internal::OptionData& option) const;
    std::string ChoicesText(const internal::OptionData& option) const;

    HelpMetrics metrics_;
    Interface interface_;
    std::string text_;
    bool showHidden_;
};

// Writes the text unchanged, without flushing.
std::ostream& operator<<(std::ostream& out, const HelpText& help);

}  // namespace Veltra::CLI_v2
