// The chemistry table compiled into the library.
//
// These rows are examples only: their kit texts are no part numbers of any product, so a read
// group of real data never matches one and is never given an invented chemistry. Real rows come
// from a chemistry bundle (chemistry.xml in the directory that KAVR_CHEMISTRY_BUNDLE_DIR names),
// or are put here in place of the examples: one row per combination, binding kit, sequencing
// kit, basecaller version as major.minor, chemistry name, in the order the lookup walks them.
#include <dorvan/header/ChemistryTable.h>

namespace Veltra {
namespace BAM {

const ChemistryTable& BuiltInChemistryTable() {
    static const ChemistryTable kTable{
        {"EXAMPLE-BINDING-KIT-1", "EXAMPLE-SEQUENCING-KIT-1", "5.0", "EXAMPLE_CHEMISTRY_1"},
        {"EXAMPLE-BINDING-KIT-1", "EXAMPLE-SEQUENCING-KIT-1", "5.1", "EXAMPLE_CHEMISTRY_1"},
        {"EXAMPLE-BINDING-KIT-2", "EXAMPLE-SEQUENCING-KIT-2", "5.1", "EXAMPLE_CHEMISTRY_2"},
    };
    return kTable;
}

}  // namespace BAM
}  // namespace Veltra
