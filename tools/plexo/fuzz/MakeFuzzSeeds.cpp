// plexo-fuzz-seeds: writes the seed corpus of every fuzz target, one directory per target named
// after it, with the project's own writers: demultiplexing fixtures (BAM, index, barcodes,
// dataset), a BAM with mapped, kinetics and barcoded records, FASTA/FASTQ in every packing, tag
// blocks, clip records, datastores and biosample CSV files.
//
//     plexo-fuzz-seeds <directory>
//
// Seeds of the targets that read a packing byte first (see support/FuzzInput.h) come in both
// forms: the file as written, and its uncompressed content for the target to compress.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <htslib/bgzf.h>
#include <nlohmann/json.hpp>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/BinaryTagCodec.h>
#include <dorvan/bam/SamTagCodec.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/fastx/BgzipFastaWriter.h>
#include <dorvan/fastx/BgzipFastqWriter.h>
#include <dorvan/fastx/FastaWriter.h>
#include <dorvan/fastx/FastqWriter.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/BamReader.h>
#include <dorvan/io/IndexedBamWriter.h>

#include "DemuxFixtures.h"
#include "clip/ClipRecordTag.h"
#include "clip/ClippedRegions.h"
#include "support/FuzzInput.h"

namespace {

namespace fs = std::filesystem;
namespace BAM = Veltra::BAM;
namespace Fastx = Veltra::Fastx;
namespace Fuzz = Veltra::Fuzz;
namespace Plexo = Veltra::Plexo;
using Bytes = std::vector<uint8_t>;

// Reads the whole file as bytes.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    Bytes bytes{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    // An open that fails sets failbit without eofbit, so a missing file throws here instead of
    // passing as an empty seed.
    if (!in.eof() && in.fail()) {
        throw std::runtime_error{"could not read " + path.string()};
    }
    return bytes;
}

// The uncompressed content of a BGZF file.
Bytes Inflate(const fs::path& path) {
    // Each BGZF block is decompressed as it is read, so the bytes collected are the content rather
    // than the file.
    BGZF* in = bgzf_open(path.c_str(), "r");
    if (in == nullptr) {
        throw std::runtime_error{"could not open " + path.string()};
    }
    Bytes bytes;
    uint8_t buffer[65536];
    ssize_t got = 0;
    // bgzf_read returns 0 at the end and a negative value on error; both end the loop, and the
    // final value of got tells which one happened.
    while ((got = bgzf_read(in, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // The file is closed before the error check so the handle is released on either path.
    bgzf_close(in);
    if (got < 0) {
        throw std::runtime_error{"could not decompress " + path.string()};
    }
    return bytes;
}

// Copies the characters without a terminating NUL.
Bytes Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// Writes the seeds of one target as <directory>/<target>/<name>.
class Corpus {
  public:
    explicit Corpus(fs::path directory) : directory_{std::move(directory)} {}

    // Creates the target's directory when it is first needed; a seed with the same name is
    // overwritten because the stream truncates.
    void Add(const std::string& target, const std::string& name, const Bytes& bytes) const {
        const fs::path dir = directory_ / target;
        fs::create_directories(dir);
        std::ofstream out{dir / name, std::ios::binary};
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A failed open also sets failbit, so both an unwritable path and a failed write reach the
        // throw.
        if (!out.flush()) {
            throw std::runtime_error{"could not write " + (dir / name).string()};
        }
    }

    // A seed behind the packing byte that makes the target store it as 'packing'.
    void AddPacked(const std::string& target, const std::string& name, const Fuzz::Packing packing,
                   const std::span<const Fuzz::Packing> choices, const Bytes& bytes) const {
        // The seed is one byte from PackingByte followed by the payload, e.g. [packing byte][file
        // bytes].
        Bytes seed{Fuzz::PackingByte(packing, choices)};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        Add(target, name, seed);
    }

    // A BGZF file as written, and its content for the target to compress.
    void AddBgzfFile(const std::string& target, const std::string& name,
                     const fs::path& path) const {
        // The ".file" seed asks for Plain, so the target stores the BGZF bytes unchanged; the
        // ".content" seed asks for Bgzf, so the target compresses the inflated text itself. Both
        // are chosen from kBgzfFile.
        AddPacked(target, name + ".file", Fuzz::Packing::Plain, Fuzz::kBgzfFile, ReadFile(path));
        AddPacked(target, name + ".content", Fuzz::Packing::Bgzf, Fuzz::kBgzfFile, Inflate(path));
    }

  private:
    fs::path directory_;
};

// A header with every kind of line, and a read group with barcodes, codecs and custom tags.
BAM::BamHeader RichHeader() {
    BAM::ReadGroupInfo readGroup{"movie_20261212", "SUBREAD"};
    // Four barcodes, asymmetric mode and score qualities, which the mapped record below uses with
    // its barcodes {0, 3}.
    readGroup.SetBarcodeData("barcodes.fasta", "0123abcd", 4, BAM::BarcodeMode::Asymmetric,
                             BAM::BarcodeQualityKind::Score);
    readGroup.SetIpdCodec(BAM::FrameCodecKind::CodecV1);
    readGroup.SetPulseWidthCodec(BAM::FrameCodecKind::CodecV1);
    readGroup.SetStrand(BAM::ReadGroupStrand::REVERSE);
    readGroup.SetSample("sample 1");
    readGroup.SetCustomTags({{"XY", "custom"}});
    BAM::BamHeader header;
    header.SortOrder("coordinate");
    header.AddReadGroup(readGroup);
    header.AddSequence(BAM::ReferenceSequenceInfo{"chr1", "1000"});
    header.AddSequence(BAM::ReferenceSequenceInfo{"chr2", "50"});
    header.AddProgram(
        BAM::ProgramRecordInfo{"plexo"}.SetName("plexo").SetVersion("1").SetCommandLine(
            "plexo in.bam barcodes.fasta out.bam"));
    header.AddComment("a comment");
    return header;
}

// A tag map with one value of every kind the format holds.
BAM::TagMap EveryTagKind() {
    BAM::TagMap tags;
    tags["c1"] = BAM::Tag{int8_t{-5}};
    tags["C1"] = BAM::Tag{uint8_t{200}};
    tags["s1"] = BAM::Tag{int16_t{-3000}};
    tags["S1"] = BAM::Tag{uint16_t{60000}};
    tags["i1"] = BAM::Tag{int32_t{-100000}};
    tags["I1"] = BAM::Tag{uint32_t{4000000000u}};
    tags["f1"] = BAM::Tag{0.25f};
    tags["Z1"] = BAM::Tag{std::string{"text"}};
    tags["H1"] = BAM::Tag{std::string{"1AE3"}, BAM::TagModifier::HEX_STRING};
    tags["A1"] = BAM::Tag{int8_t{'x'}, BAM::TagModifier::ASCII_CHAR};
    tags["b1"] = BAM::Tag{std::vector<int8_t>{-1, 2}};
    tags["B1"] = BAM::Tag{std::vector<uint8_t>{1, 255}};
    tags["b2"] = BAM::Tag{std::vector<int16_t>{-300, 300}};
    tags["B2"] = BAM::Tag{std::vector<uint16_t>{7, 65535}};
    tags["b4"] = BAM::Tag{std::vector<int32_t>{-70000, 1}};
    tags["B4"] = BAM::Tag{std::vector<uint32_t>{9, 4000000000u}};
    tags["bf"] = BAM::Tag{std::vector<float>{0.5f, -2.0f}};
    return tags;
}

Plexo::ClipData SomeClipData() {
    Plexo::ClipData data;
    data.PairText = "0--3";
    data.PairScore = 87;
    data.Lead.sq = "ACGTAC";
    data.Lead.ql = "IIII#!";
    data.Lead.pw = {1, 2, 3, 4, 5, 6};
    data.Lead.MM = {{"C+m", {0, 2}}};
    data.Lead.ML = {{"C+m", {200, 13}}};
    data.Trail.sq = "GG";
    data.Trail.ri = {-1, 70000};
    data.Trail.sa = {1, 4};
    data.KeptModifications = {{"C+m", 3}};
    data.Psa = 1;
    data.Ssa = 2;
    return data;
}

// Mapped, kinetics, barcode and clip-record data on records of the rich header.
fs::path WriteRichBam(const fs::path& path) {
    const BAM::BamHeader header = RichHeader();
    // Records must name the header's read group, so its id is taken from the header just built.
    const std::string readGroupId = header.ReadGroups().front().Id();
    BAM::IndexedBamWriter writer{path, header, -1, 1, -1, 1, 0, 65536};

    BAM::BamRecord mapped{header};
    // 20 bases and 20 qualities; the IPD and pulse-width vectors below have 20 frames each to
    // match.
    mapped.Impl().SetSequenceAndQualities("ACGTACGTACGTACGTACGT", "IIIIIIIIII##########");
    mapped.SetReadGroupId(readGroupId).SetHoleNumber(7).SetQueryStart(0).SetQueryEnd(20);
    mapped.SetLocalContextFlags(3);
    // The IPD is compressed with CodecV1 and the pulse width is stored as raw Frames, so both
    // encodings appear in one record.
    mapped.SetIpd(Veltra::Data::Frames{std::vector<uint16_t>(20, 9)}, BAM::FrameCodecKind::CodecV1);
    mapped.SetPulseWidth(Veltra::Data::Frames{std::vector<uint16_t>(20, 300)},
                         BAM::FrameCodecKind::Frames);
    mapped.SetBarcodes({0, 3}).SetBarcodeQuality(87);
    // The CIGAR consumes 3+6+1+3+2+5 = 20 query bases, matching the sequence, and 6+1+3+3+5 = 18
    // reference bases from position 100.
    mapped.Map(0, 100, Veltra::Data::Strand::REVERSE, Veltra::Data::Cigar{"3S6=1X3=2I3D5="}, 60);
    mapped.Impl().AddTag(
        "ls", BAM::Tag{nlohmann::json::to_msgpack(Plexo::BuildClipJson(SomeClipData(), nullptr))});
    writer.Write(mapped);

    BAM::BamRecord ccs{header};
    // 16 bases, so the per-base sm and sx arrays below also hold 16 entries.
    ccs.Impl().SetSequenceAndQualities("TTTTGGGGCCCCAAAA", "~~~~~~~~~~~~~~~~");
    ccs.SetReadGroupId(readGroupId).SetHoleNumber(9).SetNumPasses(12).SetReadAccuracy(0.995f);
    ccs.SetSnr(Veltra::Data::SNR{8, 9, 7, 10});
    ccs.Impl().AddTag("MM", BAM::Tag{std::string{"C+m,0,1;"}});
    ccs.Impl().AddTag("ML", BAM::Tag{std::vector<uint8_t>{200, 13}});
    ccs.Impl().AddTag("sa", BAM::Tag{std::vector<uint32_t>{3, 5, 8, 11}});
    ccs.Impl().AddTag("sm", BAM::Tag{std::vector<uint8_t>(16, 2)});
    ccs.Impl().AddTag("sx", BAM::Tag{std::vector<uint8_t>(16, 1)});
    ccs.UpdateName();
    writer.Write(ccs);
    // The writer is closed before the path is returned, so the file is complete when callers read
    // it.
    writer.Close();
    return path;
}

// Four rows, every section, at the given version (older versions lack the indel columns).
BAM::VxiRawData SmallIndex(const uint32_t version) {
    // Every per-read vector below holds 4 values, matching SetNumReads(4).
    BAM::VxiRawData index;
    index.SetVersion(version);
    index.SetFileSections(BAM::VxiFileSections::MAPPED | BAM::VxiFileSections::REFERENCE |
                          BAM::VxiFileSections::BARCODE);
    index.SetNumReads(4);
    BAM::VxiRawBasicData& basic = index.BasicData();
    // The values include extremes, such as negative read group ids and the largest int32 hole
    // number (2147483647).
    basic.rgId = {-1, 0, 1234567, -1234567};
    basic.qStart = {0, 10, 0, 500};
    basic.qEnd = {100, 1000, 0, 20000};
    basic.holeNumber = {0, 7, 100, 2147483647};
    basic.readQual = {0.0f, 0.8f, 0.99f, 1.0f};
    basic.ctxt_flag = {0, 1, 2, 3};
    basic.fileOffset = {0, 100, 200, 300};
    BAM::VxiRawMappedData& mapped = index.MappedData();
    // The indel vectors are filled only when this version has them, so an older version is written
    // without those columns.
    mapped.hasIndelOps = BAM::VxiVersionHasIndelOps(version);
    mapped.tId = {-1, 0, 0, 1};
    mapped.tStart = {0, 100, 150, 5};
    mapped.tEnd = {0, 200, 300, 50};
    mapped.aStart = {0, 0, 4, 10};
    mapped.aEnd = {0, 100, 90, 40};
    mapped.revStrand = {0, 1, 0, 1};
    mapped.nM = {0, 90, 80, 30};
    mapped.nMM = {0, 5, 2, 0};
    mapped.mapQV = {0, 60, 255, 30};
    if (mapped.hasIndelOps) {
        mapped.nInsOps = {0, 2, 1, 0};
        mapped.nDelOps = {0, 3, 0, 1};
    }
    // Each entry pairs a tId with a row range that agrees with mapped.tId: {0, 1, 3} spans rows 1
    // and 2, and both of those rows have tId 0.
    index.ReferenceData().entries = {BAM::VxiReferenceEntry{-1, 0, 1},
                                     BAM::VxiReferenceEntry{0, 1, 3},
                                     BAM::VxiReferenceEntry{1, 3, 4}};
    BAM::VxiRawBarcodeData& barcodes = index.BarcodeData();
    barcodes.bc_forward = {-1, 0, 5, 3};
    barcodes.bc_reverse = {-1, 0, 6, 3};
    barcodes.bc_qual = {-1, 0, 50, 127};
    return index;
}

// A dataset whose filters use every kind of property the index filters know.
fs::path WriteFilterDataSet(const fs::path& path) {
    BAM::DataSet dataset{BAM::DataSet::TypeEnum::SubreadSet};
    dataset.Name("filters");
    dataset.Metadata(BAM::DataSetMetadata{"4", "1000"});
    BAM::ExternalResource resource{"Veltra.SubreadFile.SubreadBamFile", "movie.subreads.bam"};
    resource.FileIndices().Add(BAM::FileIndex{"Veltra.Index.VxiIndex", "movie.subreads.bam.vxi"});
    dataset.ExternalResources().Add(resource);
    BAM::ExternalResource barcodes{"Veltra.Barcode.BarcodeFile", "barcodes.fasta"};
    dataset.SupplementalResources().Add(barcodes);
    // Each inner list becomes one filter, and the properties within a list go into that same
    // filter.
    const std::vector<std::vector<BAM::Property>> filters = {
        {{"rq", "0.99", ">="}, {"zm", "[3,5,8]", "="}, {"qs", "10", ">"}, {"qe", "900", "<="}},
        {{"length", "50", ">="}, {"bc", "[0,3]", "="}, {"bq", "20", ">"}, {"cx", "3", "&"}},
        {{"qname", "movie/7/0_100", "=="}, {"movie", "movie_20261212", "="}, {"qid", "-1", "!="}},
        {{"rname", "chr1", "="},
         {"tstart", "50", ">="},
         {"tend", "500", "<"},
         {"mapqv", "30", ">"},
         {"accuracy", "0.9", ">"},
         {"astart", "0", ">="},
         {"aend", "100", "<"},
         {"bcf", "0", "="},
         {"bcr", "3", "="},
         {"n_subreads", "2", ">="}},
    };
    for (const std::vector<BAM::Property>& properties : filters) {
        BAM::Filter filter;
        for (const BAM::Property& property : properties) {
            filter.Properties().Add(property);
        }
        dataset.Filters().Add(filter);
    }
    // A separate filter whose single zm property carries the Modulo and Hash attributes.
    BAM::Filter modulo;
    BAM::Property sample{"zm", "0", "="};
    sample.Attribute("Modulo", "10");
    sample.Attribute("Hash", "uint32cast");
    modulo.Properties().Add(sample);
    dataset.Filters().Add(modulo);
    dataset.Save(path, BAM::ResourceIdMode::AS_STORED);
    return path;
}

// Serves both FastaWriter and BgzipFastaWriter, since each is built from a path string and offers
// Write(name, bases) and Close.
template <typename Writer>
void WriteFasta(const fs::path& path,
                const std::vector<std::pair<std::string, std::string>>& seqs) {
    Writer writer{path.string()};
    for (const auto& [name, bases] : seqs) {
        writer.Write(name, bases);
    }
    writer.Close();
}

// The FASTQ counterpart, serving both the plain and the bgzip writers.
template <typename Writer>
void WriteFastq(const fs::path& path, const std::vector<Fastx::FastqSequence>& seqs) {
    Writer writer{path.string()};
    for (const Fastx::FastqSequence& seq : seqs) {
        writer.Write(seq);
    }
    writer.Close();
}

// Intermediate files go to out/.work, which is removed only at the end; if an exception is thrown,
// that directory stays behind.
void WriteSeeds(const fs::path& out) {
    const Corpus corpus{out};
    const fs::path work = out / ".work";
    fs::create_directories(work);

    // Fixtures: consensus reads with a filtered dataset, and subreads with asymmetric barcodes.
    Plexo::fixtures::FixtureOptions ccsOptions;
    ccsOptions.prefix = work / "ccs";
    ccsOptions.zmws = 4;
    ccsOptions.barcodes = 4;
    ccsOptions.barcodeLength = 8;
    ccsOptions.insertLength = 24;
    ccsOptions.datasetMaxHole = 5;
    const Plexo::fixtures::Fixture ccs = Plexo::fixtures::WriteFixture(ccsOptions);
    // The subread fixture starts as a copy of the consensus options and overrides only its prefix,
    // read kind, barcode symmetry and counts.
    Plexo::fixtures::FixtureOptions subreadOptions = ccsOptions;
    subreadOptions.prefix = work / "subreads";
    subreadOptions.subreads = true;
    subreadOptions.asymmetric = true;
    subreadOptions.zmws = 2;
    subreadOptions.subreadsPerZmw = 2;
    const Plexo::fixtures::Fixture subreads = Plexo::fixtures::WriteFixture(subreadOptions);
    const fs::path rich = WriteRichBam(work / "rich.bam");

    // BAM records, headers and tag blocks.
    std::vector<BAM::TagMap> tagMaps{EveryTagKind()};
    // Each BAM yields a reader seed in both packings, its header as SAM text, and the tags of up
    // to its first two records.
    for (const auto& [name, bam] : {std::pair{"ccs", ccs.bam}, std::pair{"subreads", subreads.bam},
                                    std::pair{"rich", rich}}) {
        corpus.AddBgzfFile("bam_reader", name, bam);
        corpus.Add("sam_header", name, Text(BAM::BamFile{bam}.Header().ToSamText()));
        BAM::BamReader reader{bam};
        BAM::BamRecord record;
        // A BAM with fewer than two records adds fewer tag maps, and the loop stops when GetNext
        // finds no more records.
        for (int n = 0; n < 2 && reader.GetNext(record); ++n) {
            tagMaps.push_back(record.Impl().Tags());
        }
    }
    // Every map is encoded both ways under the same index: map 0 is EveryTagKind, and the rest
    // come from the BAM records.
    for (std::size_t i = 0; i < tagMaps.size(); ++i) {
        corpus.Add("binary_tags", std::to_string(i), BAM::BinaryTagCodec::Encode(tagMaps[i]));
        corpus.Add("sam_tags", std::to_string(i), Text(BAM::SamTagText::Encode(tagMaps[i])));
    }

    // Indices: the fixtures', and every section at the current and the older version.
    corpus.AddBgzfFile("vxi_loader", "ccs", ccs.bam.string() + ".vxi");
    corpus.AddBgzfFile("vxi_loader", "subreads", subreads.bam.string() + ".vxi");
    for (const uint32_t version : {BAM::kVxiCurrentVersion, uint32_t{0x30001}}) {
        // The version number goes into the file name, so the two index seeds do not overwrite each
        // other.
        const fs::path path = work / ("sections-" + std::to_string(version) + ".vxi");
        BAM::VxiFileIO::Save(SmallIndex(version), path);
        corpus.AddBgzfFile("vxi_loader", path.filename().string(), path);
    }

    // FASTA and FASTQ in every packing: written plain and bgzipped, the plain text also for the
    // target to compress.
    const std::vector<std::pair<std::string, std::string>> fasta = {
        {"bc1001 first barcode", "ACGTACGTAC"}, {"bc1002", "ttggccaaNN"}, {"empty", ""}};
    WriteFasta<Fastx::FastaWriter>(work / "plain.fasta", fasta);
    WriteFasta<Fastx::BgzipFastaWriter>(work / "bgzip.fasta.gz", fasta);
    const Bytes plainFasta = ReadFile(work / "plain.fasta");
    // One seed per packing in kTextFile, named by the packing's numeric value, all carrying the
    // same plain text.
    for (const Fuzz::Packing packing : Fuzz::kTextFile) {
        corpus.AddPacked("fasta_reader", "plain-" + std::to_string(static_cast<int>(packing)),
                         packing, Fuzz::kTextFile, plainFasta);
    }
    // The bgzipped file is stored as Plain, so the target receives compressed bytes that it did
    // not compress itself.
    corpus.AddPacked("fasta_reader", "bgzip", Fuzz::Packing::Plain, Fuzz::kTextFile,
                     ReadFile(work / "bgzip.fasta.gz"));
    corpus.AddPacked("fasta_reader", "barcodes", Fuzz::Packing::Plain, Fuzz::kTextFile,
                     ReadFile(ccs.barcodes));

    std::vector<Fastx::FastqSequence> fastq;
    for (const Plexo::fixtures::ZmwTruth& zmw : subreads.zmws) {
        for (const Plexo::fixtures::RecordTruth& read : zmw.reads) {
            // Each subread becomes a FASTQ record whose quality is '5' at every base, so the
            // quality string has the same length as the bases.
            fastq.emplace_back(read.name, read.bases, std::string(read.bases.size(), '5'));
        }
    }
    // A two-base record whose qualities are the lowest and highest printable characters.
    fastq.emplace_back("short", "AC", "!~");
    WriteFastq<Fastx::FastqWriter>(work / "plain.fastq", fastq);
    WriteFastq<Fastx::BgzipFastqWriter>(work / "bgzip.fastq.gz", fastq);
    const Bytes plainFastq = ReadFile(work / "plain.fastq");
    for (const Fuzz::Packing packing : Fuzz::kTextFile) {
        corpus.AddPacked("fastq_reader", "plain-" + std::to_string(static_cast<int>(packing)),
                         packing, Fuzz::kTextFile, plainFastq);
    }
    corpus.AddPacked("fastq_reader", "bgzip", Fuzz::Packing::Plain, Fuzz::kTextFile,
                     ReadFile(work / "bgzip.fastq.gz"));

    // Barcode files: the fixtures' (standard mode), and names with 5'/3' suffixes (Kelpra mode).
    for (const auto& [name, path] :
         {std::pair{"ccs", ccs.barcodes}, std::pair{"subreads", subreads.barcodes}}) {
        // The barcode_file target reads one leading byte; the fixtures' files get 0 here, and the
        // suffixed names below get 1.
        Bytes seed{0};
        const Bytes text = ReadFile(path);
        seed.insert(seed.end(), text.begin(), text.end());
        corpus.Add("barcode_file", name, seed);
    }
    WriteFasta<Fastx::FastaWriter>(
        work / "kelpra.fasta",
        {{"bc1_5p", "ACGTTGCAAC"}, {"bc1_3p", "GGATCCTTAA"}, {"bc2_3p/IGNORE", "TTTTCCCCGG"}});
    Bytes kelpra{1};
    const Bytes kelpraText = ReadFile(work / "kelpra.fasta");
    kelpra.insert(kelpra.end(), kelpraText.begin(), kelpraText.end());
    corpus.Add("barcode_file", "kelpra", kelpra);

    // Dataset documents.
    corpus.Add("dataset_xml", "ccs", ReadFile(ccs.dataset));
    corpus.Add("dataset_xml", "filters",
               ReadFile(WriteFilterDataSet(work / "filters.subreadset.xml")));

    // Datastores: the accepted forms and near misses.
    const std::vector<nlohmann::json> datastores = {
        {{"files", {{{"path", "movie.consensusreadset.xml"}, {"fileTypeId", "Veltra.DataSet"}}}}},
        {{"files", {{"only", {{"path", "movie.bam"}}}}}},
        {{"files", {{{"path", "a.bam"}}, {{"path", "b.bam"}}}}},
        {{"files", nlohmann::json::array()}},
        {{"files", {{{"path", 7}}}}},
    };
    for (std::size_t i = 0; i < datastores.size(); ++i) {
        // Each datastore is written as JSON indented by two spaces.
        corpus.Add("datastore_json", std::to_string(i), Text(datastores[i].dump(2)));
    }

    // Clip records: a first one, and one nested twice.
    nlohmann::json clip = Plexo::BuildClipJson(SomeClipData(), nullptr);
    corpus.Add("clip_record", "first", nlohmann::json::to_msgpack(clip));
    clip = Plexo::BuildClipJson(SomeClipData(), std::move(clip));
    clip = Plexo::BuildClipJson(SomeClipData(), std::move(clip));
    corpus.Add("clip_record", "nested", nlohmann::json::to_msgpack(clip));

    // Biosample CSV files behind the option byte (1 --same, 2 --different, 4 Kelpra mode): both
    // field counts in several column orders, repeated pairs, and a header alone.
    const std::string uuid = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    // The option bytes combine the flags: 3 sets --same and --different, 5 sets --same and Kelpra
    // mode, and 0 sets none. The rows test padded fields, an empty UUID, a missing final newline,
    // a pair repeated with another biosample, and names that differ only in case.
    const std::vector<std::pair<uint8_t, std::string>> biosampleCsvs = {
        {3, "Barcode,BioSample\nbc1001--bc1002,Liver\nBrain,bc1003--bc1003\n"},
        {3, "BioSample,Barcode,UUID\n " + uuid + ",bc1002--bc1001, Heart\t1 \nLung," + uuid +
                ",bc1001--bc1001\nbc1001--bc1002,Lung,\n"},
        {5, "h\nbc1001--bc1002,Liver\nbc1001--bc1002,Kidney\nBC1003--bc1002,Skin"},
        {0, "Barcode,BioSample\n"},
    };
    for (std::size_t i = 0; i < biosampleCsvs.size(); ++i) {
        // The option byte comes first, then the CSV text.
        Bytes seed{biosampleCsvs[i].first};
        const Bytes text = Text(biosampleCsvs[i].second);
        seed.insert(seed.end(), text.begin(), text.end());
        corpus.Add("biosample_csv", std::to_string(i), seed);
    }

    // Clears the intermediate files, leaving only the target directories.
    fs::remove_all(work);
}

}  // namespace

// Exits with 2 on a wrong argument count, 1 when writing fails, and 0 on success.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: plexo-fuzz-seeds <directory>\n";
        return 2;
    }
    try {
        WriteSeeds(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "plexo-fuzz-seeds: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
