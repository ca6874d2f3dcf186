#include "bam/BamHeaderClaims.h"

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utility/DorvanErrors.h"

namespace Veltra::BAM::internal {
namespace {

constexpr std::string_view kComponent{"BAM header"};

// How much of a claimed length is read at once.
constexpr std::size_t kPiece = 65536;

// A read error of the stream, which ends the check without a message of its own.
struct ReadFailure {};

// Reads the decompressed data in pieces, never more than the data holds.
class HeaderScan {
  public:
    explicit HeaderScan(BGZF& stream) : stream_{stream}, piece_(kPiece) {}

    // Up to 'count' bytes into 'out': the number read, fewer where the data ends.
    std::size_t Read(uint8_t* out, const std::size_t count) {
        const ssize_t got = bgzf_read(&stream_, out, count);
        if (got < 0) {
            throw ReadFailure{};
        }
        return static_cast<std::size_t>(got);
    }

    // Passes over up to 'count' bytes: the number passed, fewer where the data ends.
    uint64_t Skip(const uint64_t count) {
        uint64_t passed = 0;
        while (passed < count) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<uint64_t>(count - passed, piece_.size()));
            const std::size_t got = Read(piece_.data(), wanted);
            passed += got;
            if (got < wanted) {
                break;
            }
        }
        return passed;
    }

    // The next little-endian 32-bit field; nothing where the data ends inside it.
    std::optional<uint32_t> Field() {
        uint8_t bytes[4];
        if (Read(bytes, sizeof bytes) < sizeof bytes) {
            return std::nullopt;
        }
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
               uint32_t{bytes[3]} << 24;
    }

  private:
    BGZF& stream_;
    std::vector<uint8_t> piece_;
};

// Throws the claim's refusal: "[dorvan] BAM header ERROR: <what><where>".
class Refusal {
  public:
    explicit Refusal(const std::string& where) : where_{where} {}

    [[noreturn]] void operator()(const std::string& what) const {
        ThrowError(kComponent, what + where_);
    }

  private:
    const std::string& where_;
};

// Reads every claim of the header, refusing the first one the data or the bounds cannot meet.
void CheckClaims(HeaderScan& scan, const Refusal& refuse) {
    uint8_t magic[4];
    if (scan.Read(magic, sizeof magic) < sizeof magic || std::memcmp(magic, "BAM\1", 4) != 0) {
        return;
    }
    const std::optional<uint32_t> textLength = scan.Field();
    if (!textLength) {
        return;
    }
    if (const uint64_t got = scan.Skip(*textLength); got < *textLength) {
        refuse("the header claims " + std::to_string(*textLength) +
               " bytes of text, but the data ends after " + std::to_string(got) + " of them");
    }
    const std::optional<uint32_t> references = scan.Field();
    if (!references) {
        return;
    }
    constexpr uint32_t kMaxReferences = std::numeric_limits<int32_t>::max();
    const std::string claimed = "the header claims " + std::to_string(*references) + " references";
    if (*references > kMaxReferences) {
        refuse(claimed + ", more than the " + std::to_string(kMaxReferences) +
               " a header may list");
    }
    for (uint32_t id = 0; id < *references; ++id) {
        const std::string endsInside =
            claimed + ", but the data ends inside reference " + std::to_string(id);
        const std::optional<uint32_t> nameLength = scan.Field();
        if (!nameLength) {
            refuse(endsInside);
        }
        const std::string name = "reference " + std::to_string(id) + " claims a name of " +
                                 std::to_string(*nameLength) + " bytes";
        if (*nameLength == 0 || *nameLength > kMaxReferenceNameLength) {
            refuse(name + ", but a name holds 1 to " + std::to_string(kMaxReferenceNameLength) +
                   " bytes with its closing NUL");
        }
        if (const uint64_t got = scan.Skip(*nameLength); got < *nameLength) {
            refuse(name + ", but the data ends after " + std::to_string(got) + " of them");
        }
        if (!scan.Field()) {  // the reference's length
            refuse(endsInside);
        }
    }
}

}  // namespace

bool CheckHeaderClaims(BGZF& stream, const std::string& where) {
    const Refusal refuse{where};
    try {
        HeaderScan scan{stream};
        CheckClaims(scan, refuse);
    } catch (const ReadFailure&) {
        return false;
    }
    if (bgzf_seek(&stream, 0, SEEK_SET) != 0) {
        refuse("could not return to the start of the data after checking the header");
    }
    return true;
}

}  // namespace Veltra::BAM::internal
