/*
 * Tests the identity attributes a strict entity generates when constructed: CreatedAt, MetaType,
 * TimeStampedName, UniqueId and Version. It also checks that reader constructors generate none of
 * them, except DNABarcode's UniqueId. TimeStampedName combines the lowercased metatype with the
 * creation time. UniqueIds are version-4 UUIDs that stay distinct even when created concurrently
 * from several threads. TestEntity subclasses StrictEntityType with a fixed label and XSD kind,
 * forwarding only the metatype and the optional reader tag.
 */
#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/EntityTypes.h>
#include <dorvan/dataset/Extensions.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Veltra::BAM;
using Veltra::TestSupport::IsVersion4Uuid;

namespace {

// Names in the attribute map's iteration order; the tests compare them against alphabetical lists.
std::vector<std::string> AttributeNames(const internal::DataSetElement& element) {
    std::vector<std::string> names;
    for (const auto& [name, value] : element.Attributes())
        names.push_back(name);
    return names;
}

// A strict entity of some metatype, as the element classes build them.
class TestEntity : public internal::StrictEntityType {
  public:
    // Generating constructor: the base fills in the five identity attributes.
    explicit TestEntity(std::string metaType)
        : StrictEntityType{std::move(metaType), "TestEntity", Veltra::BAM::XsdType::DATASETS} {}
    // Reader constructor: the base generates nothing.
    TestEntity(std::string metaType, XmlReaderTag tag)
        : StrictEntityType{std::move(metaType), "TestEntity", Veltra::BAM::XsdType::DATASETS, tag} {
    }
};

TEST(EntityTypesTest, NewStrictEntityGeneratesItsIdentity) {
    // The dash, underscore and digit in this metatype show the time-stamped name only lowercases
    // and turns dots into underscores: the prefix is "veltra_dataset_sub-set_2-".
    const TestEntity entity{"Veltra.DataSet.Sub-Set_2"};
    EXPECT_EQ(AttributeNames(entity),
              (std::vector<std::string>{"CreatedAt", "MetaType", "TimeStampedName", "UniqueId",
                                        "Version"}));
    EXPECT_EQ(entity.Version(), "3.0.1");
    EXPECT_EQ(entity.MetaType(), "Veltra.DataSet.Sub-Set_2");
    EXPECT_EQ(entity.TimeStampedName().rfind("veltra_dataset_sub-set_2-", 0), 0u);
    // Version nibble 4 and variant digit 8, 9, a or b, in lowercase hex.
    EXPECT_TRUE(std::regex_match(
        entity.UniqueId(),
        std::regex{"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"}));
    // UTC ISO 8601 with optional milliseconds.
    EXPECT_TRUE(std::regex_match(entity.CreatedAt(),
                                 std::regex{R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?Z)"}));
    EXPECT_NE(TestEntity{"M"}.UniqueId(), TestEntity{"M"}.UniqueId());
    // An empty metatype leaves the name starting with the dash separator.
    EXPECT_EQ(TestEntity{""}.TimeStampedName().front(), '-');

    const ExternalResource resource{"Veltra.SubreadFile.SubreadBamFile", "a.bam"};
    EXPECT_EQ(AttributeNames(resource),
              (std::vector<std::string>{"CreatedAt", "MetaType", "ResourceId", "TimeStampedName",
                                        "UniqueId", "Version"}));
    EXPECT_EQ(resource.ResourceId(), "a.bam");
}

TEST(EntityTypesTest, TimeStampsOnAndAfterAWholeSecond) {
    // 2026-12-10T18:29:45Z
    const TimeUtils::TimePoint second{std::chrono::seconds{1796927385}};
    // Five milliseconds past a whole second: the ISO form gains ".005", and the time-stamped name
    // appends "5" after the seconds. On a whole second neither adds anything.
    const TimeUtils::TimePoint later = second + std::chrono::milliseconds{5};
    EXPECT_EQ(TimeUtils::ToIso8601(second), "2026-12-10T18:29:45Z");
    EXPECT_EQ(TimeUtils::ToIso8601(later), "2026-12-10T18:29:45.005Z");
    EXPECT_EQ(internal::MakeTimeStampedName("Veltra.DataSet.SubreadSet", second),
              "veltra_dataset_subreadset-261210_182945");
    EXPECT_EQ(internal::MakeTimeStampedName("Veltra.DataSet.SubreadSet", later),
              "veltra_dataset_subreadset-261210_1829455");
}

// Reader constructors generate nothing. TestEntity has no attributes, ExternalResource and
// FileIndex have only ResourceId, and BioSample has only Name. DNABarcode still generates a
// UniqueId, and Property keeps its three attributes with an empty label.
TEST(EntityTypesTest, ReaderConstructorsGenerateNothing) {
    EXPECT_TRUE(TestEntity("M", XmlReaderTag{}).Attributes().empty());
    const ExternalResource resource{"", "", XmlReaderTag{}};
    EXPECT_EQ(AttributeNames(resource), (std::vector<std::string>{"ResourceId"}));
    EXPECT_EQ(resource.ResourceId(), "");
    EXPECT_EQ(resource.Label(), "ExternalResource");
    EXPECT_TRUE(resource.IsVerbatim());
    const FileIndex index{"", "", XmlReaderTag{}};
    EXPECT_EQ(AttributeNames(index), (std::vector<std::string>{"ResourceId"}));

    const BioSample sample{"", XmlReaderTag{}};
    EXPECT_EQ(AttributeNames(sample), (std::vector<std::string>{"Name"}));
    const DNABarcode barcode{"", XmlReaderTag{}};
    EXPECT_EQ(barcode.Name(), "");
    EXPECT_TRUE(IsVersion4Uuid(barcode.UniqueId()));
    const Property property{"", "", "", XmlReaderTag{}};
    EXPECT_EQ(AttributeNames(property), (std::vector<std::string>{"Name", "Operator", "Value"}));
    EXPECT_EQ(property.Label(), "");
}

// The const Name() returns "" without adding an attribute, while the non-const one adds it (5 to
// 6). Extensions is created once, whatever the number of calls. The Checksum setter creates one
// child of XsdType NONE and overwrites its value on the second call.
TEST(EntityTypesTest, AttributeAndChildAccessors) {
    TestEntity entity{"M"};
    const TestEntity& readOnly = entity;
    EXPECT_EQ(readOnly.Name(), "");
    EXPECT_EQ(entity.Attributes().size(), 5u);
    entity.Name();
    EXPECT_EQ(entity.Attributes().size(), 6u);

    EXPECT_EQ(readOnly.Extensions().ChildCount(), 0u);
    EXPECT_EQ(entity.ChildCount(), 0u);
    entity.Extensions();
    entity.Extensions();
    ASSERT_EQ(entity.ChildCount(), 1u);
    EXPECT_EQ(entity.Child(0).Label(), "Extensions");

    ExternalResource resource{"M", "r"};
    resource.Checksum("abc");
    resource.Checksum("def");
    ASSERT_EQ(resource.ChildCount(), 1u);
    EXPECT_EQ(resource.Child(0).Label(), "Checksum");
    EXPECT_EQ(resource.Child(0).XsdType(), XsdType::NONE);
    EXPECT_EQ(resource.Checksum(), "def");
}

// 8 threads times 1000 iterations times 2 ids gives 16000 UUIDs that must all differ. Each thread
// writes only its own vector, and all threads are joined before the vectors are read.
TEST(EntityTypesTest, ConcurrentEntitiesAndBarcodesGetDistinctIds) {
    constexpr std::size_t kThreads = 8;
    constexpr int kPerThread = 1000;
    std::vector<std::vector<std::string>> ids(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        // ids is captured by reference and t by value, so each thread keeps its own index.
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ids[t].push_back(TestEntity{"M"}.UniqueId());
                ids[t].push_back(DNABarcode{"bc"}.UniqueId());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> distinct;
    for (const auto& list : ids) {
        for (const auto& id : list) {
            EXPECT_TRUE(IsVersion4Uuid(id)) << id;
            distinct.insert(id);
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread * 2));
}

}  // namespace
