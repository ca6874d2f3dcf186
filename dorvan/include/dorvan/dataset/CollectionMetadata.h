// Collection metadata of a dataset: a "Collections" element (carrying the CollectionMetadata
// namespace as "xmlns") holding CollectionMetadata elements, each the run metadata of one
// collection. A CollectionMetadata may also keep an opaque text that is never read, written or
// interpreted by the document code.
#pragma once

#include <dorvan/dataset/EntityTypes.h>
#include <dorvan/dataset/RunMetadata.h>

#include <string>

namespace Veltra {
namespace BAM {

class Collections : public internal::DataSetElement {
  public:
    Collections();
    explicit Collections(XmlReaderTag);
};

class CollectionMetadata : public internal::StrictEntityType {
  public:
    CollectionMetadata();
    explicit CollectionMetadata(XmlReaderTag);
    explicit CollectionMetadata(std::string opaqueText);
    CollectionMetadata(std::string opaqueText, XmlReaderTag);

    // Copies carry the opaque text; assignment is safe from inside the target's subtree.
    CollectionMetadata(const CollectionMetadata&) = default;
    CollectionMetadata(CollectionMetadata&&) = default;
    CollectionMetadata& operator=(const CollectionMetadata& other);
    CollectionMetadata& operator=(CollectionMetadata&& other);
    ~CollectionMetadata() override;

    const std::string& OpaqueText() const { return opaqueText_; }

    // Run-metadata children, shared-default variant: read-only forms never add a child.
    bool HasAutomation() const { return HasChild("Automation"); }
    const BAM::Automation& Automation() const;
    BAM::Automation& Automation();
    CollectionMetadata& Automation(const BAM::Automation& value);
    bool HasBindingKit() const { return HasChild("BindingKit"); }
    const BAM::BindingKit& BindingKit() const;
    BAM::BindingKit& BindingKit();
    CollectionMetadata& BindingKit(const BAM::BindingKit& value);
    bool HasControlKit() const { return HasChild("ControlKit"); }
    const BAM::ControlKit& ControlKit() const;
    BAM::ControlKit& ControlKit();
    // Also replaces the child's cached custom-sequence parts with the argument's.
    CollectionMetadata& ControlKit(BAM::ControlKit value);
    bool HasPPAConfig() const { return HasChild("PPAConfig"); }
    const BAM::PPAConfig& PPAConfig() const;
    BAM::PPAConfig& PPAConfig();
    CollectionMetadata& PPAConfig(const BAM::PPAConfig& value);
    bool HasSequencingKitPlate() const { return HasChild("SequencingKitPlate"); }
    const BAM::SequencingKitPlate& SequencingKitPlate() const;
    BAM::SequencingKitPlate& SequencingKitPlate();
    CollectionMetadata& SequencingKitPlate(const BAM::SequencingKitPlate& value);
    bool HasTemplatePrepKit() const { return HasChild("TemplatePrepKit"); }
    const BAM::TemplatePrepKit& TemplatePrepKit() const;
    BAM::TemplatePrepKit& TemplatePrepKit();
    CollectionMetadata& TemplatePrepKit(const BAM::TemplatePrepKit& value);

    // The parameter list of the Automation child.
    bool HasAutomationParameters() const;
    const BAM::AutomationParameters& AutomationParameters() const;
    BAM::AutomationParameters& AutomationParameters();
    CollectionMetadata& AutomationParameters(const BAM::AutomationParameters& value);

    // Builds a CollectionMetadata from an XML text: the root's name and attributes, and every
    // element below it as a generic element. Throws std::runtime_error "[dorvan] dataset ERROR:
    // could not create CollectionMetadata from raw XML, error code:<status>" when it does not
    // parse.
    static CollectionMetadata FromRawXml(const std::string& xml);

  private:
    std::string opaqueText_;
};

}  // namespace BAM
}  // namespace Veltra
