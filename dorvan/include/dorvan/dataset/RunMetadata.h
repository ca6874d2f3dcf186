// Run metadata of a collection: Automation with its AutomationParameters (typed access by
// parameter name), the kits (BindingKit, ControlKit, SequencingKitPlate, TemplatePrepKit) and
// PPAConfig. ControlKit also keeps the three parts of its "CustomSequence" child (a small FASTA
// text whose line breaks are the two characters backslash and n) in a cache filled on first use.
// Read-only operations never change an element's attributes or children.
#pragma once

#include <dorvan/dataset/DataSetElement.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Veltra {
namespace BAM {

class AutomationParameter : public internal::DataSetElement {
  public:
    AutomationParameter();
    explicit AutomationParameter(XmlReaderTag);
    // Sets Name, ValueDataType and SimpleValue.
    AutomationParameter(std::string name, std::string type, std::string value);
    AutomationParameter(std::string name, std::string type, std::string value, XmlReaderTag);

    const std::string& Name() const { return Attribute("Name"); }
    std::string& Name() { return Attribute("Name"); }
    AutomationParameter& Name(std::string value) {
        Attribute("Name", std::move(value));
        return *this;
    }
    const std::string& ValueDataType() const { return Attribute("ValueDataType"); }
    std::string& ValueDataType() { return Attribute("ValueDataType"); }
    AutomationParameter& ValueDataType(std::string value) {
        Attribute("ValueDataType", std::move(value));
        return *this;
    }
    const std::string& SimpleValue() const { return Attribute("SimpleValue"); }
    std::string& SimpleValue() { return Attribute("SimpleValue"); }
    AutomationParameter& SimpleValue(std::string value) {
        Attribute("SimpleValue", std::move(value));
        return *this;
    }
};

// Parameters are found by their "Name" (exact, first in document order).
class AutomationParameters : public internal::DataSetList<AutomationParameter> {
  public:
    AutomationParameters();
    explicit AutomationParameters(XmlReaderTag);

    // The "SimpleValue" of the first child named 'name'; std::runtime_error with an empty message
    // when no child is.
    std::string GetParameter(std::string_view name) const;
    bool HasParameter(std::string_view name) const;
    // Sets "ValueDataType" and "SimpleValue" of the first child named 'name', or appends a new
    // AutomationParameter.
    AutomationParameters& SetParameter(std::string_view name, std::string type, std::string value);

    // Typed parameters. Integer getters read as std::stoi does ("stoi" errors), real getters as
    // std::stod ("stod" errors); booleans are true only for "true" in any letter case. Setters
    // write decimal, "%f" and "True"/"False".
    int32_t CellNFCIndex() const;
    AutomationParameters& CellNFCIndex(int32_t value);
    bool HasCellNFCIndex() const { return HasParameter("CellNFCIndex"); }
    int32_t CollectionNumber() const;
    AutomationParameters& CollectionNumber(int32_t value);
    bool HasCollectionNumber() const { return HasParameter("CollectionNumber"); }
    double Exposure() const;
    AutomationParameters& Exposure(double value);
    bool HasExposure() const { return HasParameter("Exposure"); }
    bool ExtendFirst() const;
    AutomationParameters& ExtendFirst(bool value);
    bool HasExtendFirst() const { return HasParameter("ExtendFirst"); }
    double ExtensionTime() const;
    AutomationParameters& ExtensionTime(double value);
    bool HasExtensionTime() const { return HasParameter("ExtensionTime"); }
    int32_t ExtraIMWashes() const;
    AutomationParameters& ExtraIMWashes(int32_t value);
    bool HasExtraIMWashes() const { return HasParameter("ExtraIMWashes"); }
    bool HasN2Switch() const;
    AutomationParameters& HasN2Switch(bool value);
    bool HasHasN2Switch() const { return HasParameter("HasN2Switch"); }
    std::string HQRFMethod() const;
    AutomationParameters& HQRFMethod(std::string value);
    bool HasHQRFMethod() const { return HasParameter("HQRFMethod"); }
    double ImmobilizationTime() const;
    AutomationParameters& ImmobilizationTime(double value);
    bool HasImmobilizationTime() const { return HasParameter("ImmobilizationTime"); }
    int32_t InsertSize() const;
    AutomationParameters& InsertSize(int32_t value);
    bool HasInsertSize() const { return HasParameter("InsertSize"); }
    double MovieLength() const;
    AutomationParameters& MovieLength(double value);
    bool HasMovieLength() const { return HasParameter("MovieLength"); }
    bool PCDinPlate() const;
    AutomationParameters& PCDinPlate(bool value);
    bool HasPCDinPlate() const { return HasParameter("PCDinPlate"); }
    bool PreExtensionWorkflow() const;
    AutomationParameters& PreExtensionWorkflow(bool value);
    bool HasPreExtensionWorkflow() const { return HasParameter("PreExtensionWorkflow"); }
    double SNRCut() const;
    AutomationParameters& SNRCut(double value);
    bool HasSNRCut() const { return HasParameter("SNRCut"); }
    int32_t TipSearchMaxDuration() const;
    AutomationParameters& TipSearchMaxDuration(int32_t value);
    bool HasTipSearchMaxDuration() const { return HasParameter("TipSearchMaxDuration"); }
    bool UseStageHotStart() const;
    AutomationParameters& UseStageHotStart(bool value);
    bool HasUseStageHotStart() const { return HasParameter("UseStageHotStart"); }
};

class Automation : public internal::DataSetElement {
  public:
    Automation();
    explicit Automation(XmlReaderTag);

    bool HasAutomationParameters() const { return HasChild("AutomationParameters"); }
    // Shared-default variant: the read-only form never adds a child.
    const BAM::AutomationParameters& AutomationParameters() const;
    BAM::AutomationParameters& AutomationParameters();
    Automation& AutomationParameters(const BAM::AutomationParameters& value);
};

class BindingKit : public internal::DataSetElement {
  public:
    BindingKit();
    explicit BindingKit(XmlReaderTag);

    const std::string& PartNumber() const { return Attribute("PartNumber"); }
    std::string& PartNumber() { return Attribute("PartNumber"); }
    BindingKit& PartNumber(std::string value) {
        Attribute("PartNumber", std::move(value));
        return *this;
    }
    bool HasPartNumber() const { return Attributes().count("PartNumber") != 0; }
};

class SequencingKitPlate : public internal::DataSetElement {
  public:
    SequencingKitPlate();
    explicit SequencingKitPlate(XmlReaderTag);

    const std::string& PartNumber() const { return Attribute("PartNumber"); }
    std::string& PartNumber() { return Attribute("PartNumber"); }
    SequencingKitPlate& PartNumber(std::string value) {
        Attribute("PartNumber", std::move(value));
        return *this;
    }
    bool HasPartNumber() const { return Attributes().count("PartNumber") != 0; }
};

class TemplatePrepKit : public internal::DataSetElement {
  public:
    TemplatePrepKit();
    explicit TemplatePrepKit(XmlReaderTag);

    const std::string& PartNumber() const { return Attribute("PartNumber"); }
    std::string& PartNumber() { return Attribute("PartNumber"); }
    TemplatePrepKit& PartNumber(std::string value) {
        Attribute("PartNumber", std::move(value));
        return *this;
    }
    bool HasPartNumber() const { return Attributes().count("PartNumber") != 0; }
};

// The three parts of a control kit's custom sequence.
struct ControlKitSequences {
    std::string leftAdapter;
    std::string rightAdapter;
    std::string sequence;
};

class ControlKit : public internal::DataSetElement {
  public:
    ControlKit();
    explicit ControlKit(XmlReaderTag);

    // Copies carry the cache as it is; assignment is safe from inside the target's subtree.
    ControlKit(const ControlKit&) = default;
    ControlKit(ControlKit&&) = default;
    ControlKit& operator=(const ControlKit& other);
    ControlKit& operator=(ControlKit&& other);
    ~ControlKit() override;

    const std::string& PartNumber() const { return Attribute("PartNumber"); }
    std::string& PartNumber() { return Attribute("PartNumber"); }
    ControlKit& PartNumber(std::string value) {
        Attribute("PartNumber", std::move(value));
        return *this;
    }
    bool HasPartNumber() const { return Attributes().count("PartNumber") != 0; }

    std::string LeftAdaptorSequence() const { return ChildText("LeftAdaptorSequence"); }
    ControlKit& LeftAdaptorSequence(std::string value) {
        ChildText("LeftAdaptorSequence", std::move(value));
        return *this;
    }
    bool HasLeftAdaptorSequence() const { return HasChild("LeftAdaptorSequence"); }
    std::string LeftPrimerSequence() const { return ChildText("LeftPrimerSequence"); }
    ControlKit& LeftPrimerSequence(std::string value) {
        ChildText("LeftPrimerSequence", std::move(value));
        return *this;
    }
    bool HasLeftPrimerSequence() const { return HasChild("LeftPrimerSequence"); }
    std::string RightAdaptorSequence() const { return ChildText("RightAdaptorSequence"); }
    ControlKit& RightAdaptorSequence(std::string value) {
        ChildText("RightAdaptorSequence", std::move(value));
        return *this;
    }
    bool HasRightAdaptorSequence() const { return HasChild("RightAdaptorSequence"); }
    std::string RightPrimerSequence() const { return ChildText("RightPrimerSequence"); }
    ControlKit& RightPrimerSequence(std::string value) {
        ChildText("RightPrimerSequence", std::move(value));
        return *this;
    }
    bool HasRightPrimerSequence() const { return HasChild("RightPrimerSequence"); }

    // The parts of "CustomSequence". A kit without that child reads "" and false and keeps its
    // cache untouched; a setter then writes a new child from its part and two empty ones. A text
    // that is not six lines, or a part holding the separator, throws "[dorvan] run metadata
    // ERROR: malformatted CustomSequence node" and changes nothing. Once read, the cache is the
    // authority: later edits of the child text by other means are not seen.
    const std::string& LeftAdapter() const;
    bool HasLeftAdapter() const { return !LeftAdapter().empty(); }
    ControlKit& LeftAdapter(std::string value);
    const std::string& RightAdapter() const;
    bool HasRightAdapter() const { return !RightAdapter().empty(); }
    ControlKit& RightAdapter(std::string value);
    const std::string& Sequence() const;
    bool HasSequence() const { return !Sequence().empty(); }
    ControlKit& Sequence(std::string value);

  private:
    std::optional<ControlKitSequences> ParseCustomSequence() const;
    static std::string RenderCustomSequence(const ControlKitSequences& parts);
    // The cache, or nothing for a kit without "CustomSequence".
    const ControlKitSequences* Parts() const;
    ControlKit& SetPart(std::string ControlKitSequences::*part, std::string value);

    // Filled by the first read of a kit that has the child; reads of one kit from two threads
    // while it is empty are not allowed (the element tree's one-thread rule).
    mutable std::optional<ControlKitSequences> sequences_;
};

class PPAConfig : public internal::DataSetElement {
  public:
    PPAConfig();
    explicit PPAConfig(XmlReaderTag);

    const std::string& Content() const { return Text(); }
    std::string& Content() { return Text(); }
    PPAConfig& Content(std::string value) {
        Text(std::move(value));
        return *this;
    }
};

}  // namespace BAM
}  // namespace Veltra
