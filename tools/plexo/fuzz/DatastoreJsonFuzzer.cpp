// The JSON datastore input through ReadDatastoreInput.
#include <cstddef>
#include <cstdint>
#include <exception>

#include <marnel/alarms/AlarmException.h>

#include "input/PositionalArgs.h"
#include "support/FuzzInput.h"

namespace {

// One scratch file serves the whole process, and each input overwrites it.
Veltra::Fuzz::ScratchFile scratch{".datastore.json"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    // Every byte of the input goes into the file, with no option byte.
    const std::string& path = scratch.Write({data, size});
    // A rejection of either exception type is an accepted outcome, and the result is discarded.
    try {
        (void)Veltra::Plexo::ReadDatastoreInput(path);
    } catch (const std::exception&) {
    } catch (const Veltra::Utility::AlarmException&) {
    }
    return 0;
}
