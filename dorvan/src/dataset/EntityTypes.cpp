/*
 * Supplies the base constructors and child accessors shared by dataset entity elements.
 * Constructors without a reader tag fill in a creation time and the default version when those are
 * empty, and strict entities also get a timestamped name built from their meta type, the meta type
 * itself and a new random UUID. Constructors taking an XmlReaderTag set none of these attributes.
 * Each child accessor comes in three forms: the const one returns the child or a shared default
 * without adding anything, the mutable one creates the child on first use, and the setter assigns
 * through the mutable one.
 */
#include <dorvan/dataset/EntityTypes.h>

#include <dorvan/dataset/ElementTypes.h>
#include <dorvan/dataset/Extensions.h>
#include <dorvan/dataset/Resources.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace Veltra {
namespace BAM {
namespace internal {

// Returns the text form of a fresh random UUID, so two calls give different ids.
std::string GenerateUuid() {
    // The generator is not documented as safe for concurrent use: one per thread.
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

// Lowercases ASCII capitals and turns each dot into an underscore, then appends a dash and the
// time; for example "Veltra.SubreadFile.SubreadBamFile" becomes
// "veltra_subreadfile_subreadbamfile-" followed by the formatted time. Other bytes are copied
// unchanged.
std::string MakeTimeStampedName(std::string_view metaType, const TimeUtils::TimePoint& time) {
    std::string name;
    // Room for the dash and the formatted time; this is only a capacity hint, and append still
    // grows the string if the time text is longer.
    name.reserve(metaType.size() + 20);
    for (const char c : metaType) {
        if (c == '.') {
            name.push_back('_');
        } else if (c >= 'A' && c <= 'Z') {
            name.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            name.push_back(c);
        }
    }
    name.push_back('-');
    name.append(TimeUtils::ToDataSetFormat(time));
    return name;
}

BaseEntityType::BaseEntityType(std::string label, BAM::XsdType xsdType)
    : DataSetElement{std::move(label), xsdType} {
    // Fills these in only when the base construction left them empty, so a value already present
    // is kept.
    if (CreatedAt().empty())
        CreatedAt(TimeUtils::ToIso8601(TimeUtils::CurrentTime()));
    if (Version().empty())
        Version(std::string{DefaultDataSetVersion});
}

BaseEntityType::BaseEntityType(std::string label, BAM::XsdType xsdType, XmlReaderTag tag)
    : DataSetElement{std::move(label), xsdType, tag} {}

const BAM::Extensions& BaseEntityType::Extensions() const {
    // A missing child is not created here; a shared default is returned instead, so const reads
    // never change the document.
    return ChildOrSharedDefault<BAM::Extensions>("Extensions");
}

BAM::Extensions& BaseEntityType::Extensions() {
    // Adds an empty Extensions child on first use, so calling this alone changes the document.
    return ChildOrNew<BAM::Extensions>("Extensions");
}

BaseEntityType& BaseEntityType::Extensions(const BAM::Extensions& value) {
    // Assigns through the mutable accessor, which creates the child first when it is missing.
    Extensions() = value;
    return *this;
}

DataEntityType::DataEntityType(std::string label, BAM::XsdType xsdType)
    : BaseEntityType{std::move(label), xsdType} {}

DataEntityType::DataEntityType(std::string label, BAM::XsdType xsdType, XmlReaderTag tag)
    : BaseEntityType{std::move(label), xsdType, tag} {}

StrictEntityType::StrictEntityType(std::string metaType, std::string label, BAM::XsdType xsdType)
    : BaseEntityType{std::move(label), xsdType} {
    TimeStampedName(MakeTimeStampedName(metaType, TimeUtils::CurrentTime()));
    MetaType(std::move(metaType));
    UniqueId(GenerateUuid());
}

// The meta type argument is unused here; no name, meta type or id is generated for elements built
// from a reader tag.
StrictEntityType::StrictEntityType(std::string /*metaType*/, std::string label,
                                   BAM::XsdType xsdType, XmlReaderTag tag)
    : BaseEntityType{std::move(label), xsdType, tag} {}

InputOutputDataType::InputOutputDataType(std::string metaType, std::string filename,
                                         std::string label, BAM::XsdType xsdType)
    : StrictEntityType{std::move(metaType), std::move(label), xsdType} {
    // The filename becomes the ResourceId attribute, after the strict base has stamped its name
    // and id.
    ResourceId(std::move(filename));
}

InputOutputDataType::InputOutputDataType(std::string metaType, std::string filename,
                                         std::string label, BAM::XsdType xsdType, XmlReaderTag tag)
    : StrictEntityType{std::move(metaType), std::move(label), xsdType, tag} {
    ResourceId(std::move(filename));
}

const BAM::FileIndices& InputOutputDataType::FileIndices() const {
    return ChildOrSharedDefault<BAM::FileIndices>("FileIndices");
}

BAM::FileIndices& InputOutputDataType::FileIndices() {
    return ChildOrNew<BAM::FileIndices>("FileIndices");
}

InputOutputDataType& InputOutputDataType::FileIndices(const BAM::FileIndices& value) {
    FileIndices() = value;
    return *this;
}

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
