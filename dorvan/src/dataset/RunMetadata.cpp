/*
 * Holds collection run metadata. Automation parameters are child elements with Name, ValueDataType
 * and SimpleValue attributes; each typed getter finds its child by a linear scan and parses the
 * text, and each setter formats the value and updates the child in place or appends a new one.
 * ControlKit keeps its left adapter, right adapter and custom sequence in one CustomSequence child
 * text and caches the parsed parts in sequences_. The cache is filled on the first read and
 * replaced on every set, and both assignment operators carry it over so it matches the copied
 * text. The other kit classes only fix their label and schema type.
 */
#include <dorvan/dataset/RunMetadata.h>

#include "utility/DorvanErrors.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace Veltra {
namespace BAM {
namespace {

// Lines of a "CustomSequence" text are separated by a backslash and an 'n', not by line breaks.
constexpr std::string_view kSeparator{"\\n"};

// Every unreadable or unwritable custom sequence ends here, reported under the "run metadata"
// component.
[[noreturn]] void ThrowMalformatted() {
    internal::ThrowError("run metadata", "malformatted CustomSequence node");
}

// Case-insensitive match against "TRUE": "True" and "true" read as true, while "1", "yes" and ""
// read as false. It never throws.
bool ReadBoolean(const std::string& text) {
    static constexpr std::string_view kTrue{"TRUE"};
    if (text.size() != kTrue.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char keeps toupper away from negative values, which are undefined
        // for it.
        if (std::toupper(static_cast<unsigned char>(text[i])) != kTrue[i])
            return false;
    }
    return true;
}

}  // namespace

AutomationParameter::AutomationParameter()
    : DataSetElement{"AutomationParameter", BAM::XsdType::BASE_DATA_MODEL} {}

AutomationParameter::AutomationParameter(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::BASE_DATA_MODEL, tag} {}

// Delegates to the default constructor for the label and schema type, then sets the three
// attributes.
AutomationParameter::AutomationParameter(std::string name, std::string type, std::string value)
    : AutomationParameter{} {
    Name(std::move(name));
    ValueDataType(std::move(type));
    SimpleValue(std::move(value));
}

AutomationParameter::AutomationParameter(std::string name, std::string type, std::string value,
                                         XmlReaderTag tag)
    : AutomationParameter{tag} {
    Name(std::move(name));
    ValueDataType(std::move(type));
    SimpleValue(std::move(value));
}

AutomationParameters::AutomationParameters()
    : DataSetList{"AutomationParameters", BAM::XsdType::BASE_DATA_MODEL} {}

AutomationParameters::AutomationParameters(XmlReaderTag tag)
    : DataSetList{"", BAM::XsdType::BASE_DATA_MODEL, tag} {}

// The first child whose Name matches wins. With no match, a std::runtime_error with an empty
// message is thrown, so callers should check HasParameter first when absence is expected.
std::string AutomationParameters::GetParameter(std::string_view name) const {
    // Reads through const elements only: a read never adds an empty attribute.
    for (const auto& slot : Children()) {
        const DataSetElement* child = slot.get();
        // Null child slots are skipped rather than dereferenced.
        if (child && child->Attribute("Name") == name)
            return child->Attribute("SimpleValue");
    }
    throw std::runtime_error{""};
}

bool AutomationParameters::HasParameter(std::string_view name) const {
    for (const auto& slot : Children()) {
        const DataSetElement* child = slot.get();
        if (child && child->Attribute("Name") == name)
            return true;
    }
    return false;
}

// Updates the first matching child's type and value in place, keeping its position and any other
// attributes; otherwise a new parameter is appended at the end.
AutomationParameters& AutomationParameters::SetParameter(std::string_view name, std::string type,
                                                         std::string value) {
    for (auto& child : Children()) {
        if (child &&
            static_cast<const internal::DataSetElement&>(*child).Attribute("Name") == name) {
            child->Attribute("ValueDataType", std::move(type));
            child->Attribute("SimpleValue", std::move(value));
            return *this;
        }
    }
    AddChild<AutomationParameter>(
        AutomationParameter{std::string{name}, std::move(type), std::move(value)});
    return *this;
}

int32_t AutomationParameters::CellNFCIndex() const {
    // std::stoi stops at the first non-digit, so "12abc" reads as 12; text with no leading number
    // throws std::invalid_argument.
    return std::stoi(GetParameter("CellNFCIndex"));
}

AutomationParameters& AutomationParameters::CellNFCIndex(int32_t value) {
    // Stored as decimal text with type "Int32"; CellNFCIndex(7) writes "7".
    return SetParameter("CellNFCIndex", "Int32", std::to_string(value));
}

int32_t AutomationParameters::CollectionNumber() const {
    return std::stoi(GetParameter("CollectionNumber"));
}

AutomationParameters& AutomationParameters::CollectionNumber(int32_t value) {
    return SetParameter("CollectionNumber", "Int32", std::to_string(value));
}

double AutomationParameters::Exposure() const {
    // std::stod, like stoi, ignores trailing text and throws on text with no leading number.
    return std::stod(GetParameter("Exposure"));
}

AutomationParameters& AutomationParameters::Exposure(double value) {
    // std::to_string writes six decimals, so Exposure(0.1) stores "0.100000", and values smaller
    // than 0.0000005 come back as zero.
    return SetParameter("Exposure", "Double", std::to_string(value));
}

bool AutomationParameters::ExtendFirst() const {
    // Any value other than some casing of "TRUE" reads as false rather than failing.
    return ReadBoolean(GetParameter("ExtendFirst"));
}

AutomationParameters& AutomationParameters::ExtendFirst(bool value) {
    // Writes "True" or "False", both of which ReadBoolean reads back correctly.
    return SetParameter("ExtendFirst", "Boolean", std::string{value ? "True" : "False"});
}

double AutomationParameters::ExtensionTime() const {
    return std::stod(GetParameter("ExtensionTime"));
}

AutomationParameters& AutomationParameters::ExtensionTime(double value) {
    return SetParameter("ExtensionTime", "Double", std::to_string(value));
}

int32_t AutomationParameters::ExtraIMWashes() const {
    return std::stoi(GetParameter("ExtraIMWashes"));
}

AutomationParameters& AutomationParameters::ExtraIMWashes(int32_t value) {
    return SetParameter("ExtraIMWashes", "Int32", std::to_string(value));
}

bool AutomationParameters::HasN2Switch() const {
    return ReadBoolean(GetParameter("HasN2Switch"));
}

AutomationParameters& AutomationParameters::HasN2Switch(bool value) {
    return SetParameter("HasN2Switch", "Boolean", std::string{value ? "True" : "False"});
}

std::string AutomationParameters::HQRFMethod() const {
    // Returned exactly as stored, with no conversion.
    return GetParameter("HQRFMethod");
}

AutomationParameters& AutomationParameters::HQRFMethod(std::string value) {
    // Written with type "String" and no formatting.
    return SetParameter("HQRFMethod", "String", std::move(value));
}

double AutomationParameters::ImmobilizationTime() const {
    return std::stod(GetParameter("ImmobilizationTime"));
}

AutomationParameters& AutomationParameters::ImmobilizationTime(double value) {
    return SetParameter("ImmobilizationTime", "Double", std::to_string(value));
}

int32_t AutomationParameters::InsertSize() const {
    return std::stoi(GetParameter("InsertSize"));
}

AutomationParameters& AutomationParameters::InsertSize(int32_t value) {
    return SetParameter("InsertSize", "Int32", std::to_string(value));
}

double AutomationParameters::MovieLength() const {
    // Same decimal round trip as Exposure: six fixed decimals on write.
    return std::stod(GetParameter("MovieLength"));
}

AutomationParameters& AutomationParameters::MovieLength(double value) {
    return SetParameter("MovieLength", "Double", std::to_string(value));
}

bool AutomationParameters::PCDinPlate() const {
    return ReadBoolean(GetParameter("PCDinPlate"));
}

AutomationParameters& AutomationParameters::PCDinPlate(bool value) {
    return SetParameter("PCDinPlate", "Boolean", std::string{value ? "True" : "False"});
}

bool AutomationParameters::PreExtensionWorkflow() const {
    // A missing parameter throws from GetParameter instead of reading as false.
    return ReadBoolean(GetParameter("PreExtensionWorkflow"));
}

AutomationParameters& AutomationParameters::PreExtensionWorkflow(bool value) {
    return SetParameter("PreExtensionWorkflow", "Boolean", std::string{value ? "True" : "False"});
}

double AutomationParameters::SNRCut() const {
    return std::stod(GetParameter("SNRCut"));
}

AutomationParameters& AutomationParameters::SNRCut(double value) {
    return SetParameter("SNRCut", "Double", std::to_string(value));
}

int32_t AutomationParameters::TipSearchMaxDuration() const {
    // Values outside the int range throw std::out_of_range from stoi.
    return std::stoi(GetParameter("TipSearchMaxDuration"));
}

AutomationParameters& AutomationParameters::TipSearchMaxDuration(int32_t value) {
    return SetParameter("TipSearchMaxDuration", "Int32", std::to_string(value));
}

bool AutomationParameters::UseStageHotStart() const {
    return ReadBoolean(GetParameter("UseStageHotStart"));
}

AutomationParameters& AutomationParameters::UseStageHotStart(bool value) {
    // Updating an existing parameter also overwrites its ValueDataType with "Boolean".
    return SetParameter("UseStageHotStart", "Boolean", std::string{value ? "True" : "False"});
}

Automation::Automation() : DataSetElement{"Automation", BAM::XsdType::COLLECTION_METADATA} {}

Automation::Automation(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::COLLECTION_METADATA, tag} {}

const BAM::AutomationParameters& Automation::AutomationParameters() const {
    // Reading through a const Automation never creates the parameters list.
    return ChildOrSharedDefault<BAM::AutomationParameters>("AutomationParameters");
}

BAM::AutomationParameters& Automation::AutomationParameters() {
    // Adds an empty AutomationParameters child on first use.
    return ChildOrNew<BAM::AutomationParameters>("AutomationParameters");
}

Automation& Automation::AutomationParameters(const BAM::AutomationParameters& value) {
    // Replaces the whole list, dropping parameters that value lacks.
    AutomationParameters() = value;
    return *this;
}

// Like the other kit classes, only the label and schema type are set here; reader-tag constructors
// pass an empty label.
BindingKit::BindingKit() : DataSetElement{"BindingKit", BAM::XsdType::COLLECTION_METADATA} {}

BindingKit::BindingKit(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::COLLECTION_METADATA, tag} {}

SequencingKitPlate::SequencingKitPlate()
    : DataSetElement{"SequencingKitPlate", BAM::XsdType::COLLECTION_METADATA} {}

SequencingKitPlate::SequencingKitPlate(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::COLLECTION_METADATA, tag} {}

TemplatePrepKit::TemplatePrepKit()
    : DataSetElement{"TemplatePrepKit", BAM::XsdType::COLLECTION_METADATA} {}

TemplatePrepKit::TemplatePrepKit(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::COLLECTION_METADATA, tag} {}

ControlKit::ControlKit() : DataSetElement{"ControlKit", BAM::XsdType::COLLECTION_METADATA} {}

ControlKit::ControlKit(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::COLLECTION_METADATA, tag} {}

// Self-assignment returns early; the base assignment replaces children, CustomSequence included,
// and the cache is then set to match the copied text.
ControlKit& ControlKit::operator=(const ControlKit& other) {
    if (this == &other)
        return *this;
    auto sequences = other.sequences_;  // 'other' may go with our old children
    DataSetElement::operator=(other);
    sequences_ = std::move(sequences);
    return *this;
}

// The cache is taken out of other before the base assignment runs, and is installed once that
// assignment completes.
ControlKit& ControlKit::operator=(ControlKit&& other) {
    if (this == &other)
        return *this;
    auto sequences = std::move(other.sequences_);
    DataSetElement::operator=(other);
    sequences_ = std::move(sequences);
    return *this;
}

ControlKit::~ControlKit() = default;

// Returns nullopt when there is no CustomSequence child. Otherwise the text is split at each
// separator and must give exactly six pieces, of which pieces 1, 3 and 5 are kept. For example,
// ">left_adapter", "AC", ">right_adapter", "GT", ">custom_sequence", "TTT" joined by the separator
// gives AC, GT and TTT. Pieces 0, 2 and 4 are not checked.
std::optional<ControlKitSequences> ControlKit::ParseCustomSequence() const {
    if (!HasChild("CustomSequence"))
        return std::nullopt;
    const std::string_view text = ChildText("CustomSequence");
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(kSeparator, start);
        // The last piece runs to the end of the text, so a trailing separator adds an empty
        // seventh piece and the text is rejected.
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + kSeparator.size();
    }
    // Empty text yields one piece and also fails here.
    if (pieces.size() != 6)
        ThrowMalformatted();
    return ControlKitSequences{std::string{pieces[1]}, std::string{pieces[3]},
                               std::string{pieces[5]}};
}

// Always yields six pieces in the order ParseCustomSequence expects, even when parts are empty, so
// rendered text parses back to the same parts.
std::string ControlKit::RenderCustomSequence(const ControlKitSequences& parts) {
    std::string text{">left_adapter"};
    text.append(kSeparator).append(parts.leftAdapter).append(kSeparator);
    text.append(">right_adapter").append(kSeparator).append(parts.rightAdapter).append(kSeparator);
    text.append(">custom_sequence").append(kSeparator).append(parts.sequence);
    return text;
}

// Caches the parse on first use; with no CustomSequence child the cache stays empty and each later
// call parses again. The returned pointer points into the cache and is valid until the next set or
// assignment.
const ControlKitSequences* ControlKit::Parts() const {
    if (!sequences_)
        sequences_ = ParseCustomSequence();
    return sequences_ ? &*sequences_ : nullptr;
}

const std::string& ControlKit::LeftAdapter() const {
    const auto* parts = Parts();
    // A missing CustomSequence gives the shared empty string, while malformed text throws from the
    // parse.
    return parts ? parts->leftAdapter : internal::SharedNullString();
}

const std::string& ControlKit::RightAdapter() const {
    const auto* parts = Parts();
    return parts ? parts->rightAdapter : internal::SharedNullString();
}

const std::string& ControlKit::Sequence() const {
    const auto* parts = Parts();
    return parts ? parts->sequence : internal::SharedNullString();
}

// The member pointer selects which part to replace, and the other two are kept from the current
// text, or left empty when there is none. For example, LeftAdapter("AC") on a kit without the
// child writes ">left_adapter", "AC", ">right_adapter", an empty part, ">custom_sequence" and an
// empty part, joined by the separator.
ControlKit& ControlKit::SetPart(std::string ControlKitSequences::*part, std::string value) {
    // A part holding the separator would make the text unreadable.
    if (value.find(kSeparator) != std::string::npos)
        ThrowMalformatted();
    // Malformed existing text throws here, before anything is changed.
    const auto* current = Parts();
    ControlKitSequences parts = current ? *current : ControlKitSequences{};
    parts.*part = std::move(value);
    // The text is written before the cache is updated, so if writing throws, the cache still
    // matches the old text.
    ChildText("CustomSequence", RenderCustomSequence(parts));
    sequences_ = std::move(parts);
    return *this;
}

ControlKit& ControlKit::LeftAdapter(std::string value) {
    // Goes through SetPart, so a value containing the separator is rejected and nothing changes.
    return SetPart(&ControlKitSequences::leftAdapter, std::move(value));
}

ControlKit& ControlKit::RightAdapter(std::string value) {
    return SetPart(&ControlKitSequences::rightAdapter, std::move(value));
}

ControlKit& ControlKit::Sequence(std::string value) {
    return SetPart(&ControlKitSequences::sequence, std::move(value));
}

// A plain element with only its label and schema type set; reader-tag construction passes an empty
// label.
PPAConfig::PPAConfig() : DataSetElement{"PPAConfig", BAM::XsdType::COLLECTION_METADATA} {}

PPAConfig::PPAConfig(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::COLLECTION_METADATA, tag} {}

}  // namespace BAM
}  // namespace Veltra
