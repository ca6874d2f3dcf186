// The in-place record clip against the reference clip (support/ReferenceRecordClip.h), byte for
// byte, over generated records: subreads, consensus and transcript reads, forward and reverse,
// mapped and unmapped, with every per-base and per-pulse tag kind the clip cuts in every stored
// form (8-bit codes and 16-bit frames under each codec kind, strings with surrounding blanks and
// out-of-range qualities, several base-modification entries, pileup runs), tags the clip keeps
// (scalars, characters, hex strings, arrays), tags in shuffled order, repeated tag names and the
// lower-case character type. A share of the records breaks a rule (a tag of the wrong kind or
// length, a missing partner tag, no read group, a code the codec refuses): then both must refuse
// with the same message and leave the record unchanged.
#include <dorvan/bam/BamRecord.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include "support/RecordBuilder.h"
#include "support/ReferenceRecordClip.h"

namespace {

using namespace Veltra;
using namespace Veltra::BAM;
using namespace Veltra::BAM::test;

constexpr char kLetters[] = "=ACMGRSVTWYHKDBN";

// The outcome of an operation: empty, or the exception's type and text.
template <typename F>
std::string Outcome(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return std::string{typeid(e).name()} + ": " + e.what();
    }
    return {};
}

// Every codec combination for every read type the clip tells apart; the movie name keeps the
// read group identifiers apart.
struct ReadGroups {
    std::vector<ReadGroupInfo> all;
    BamHeader header;
};

ReadGroups MakeReadGroups() {
    ReadGroups groups;
    groups.header = BamHeader{kSequenceHeader};
    const FrameCodecKind kinds[] = {FrameCodecKind::Frames, FrameCodecKind::CodecV1,
                                    FrameCodecKind::CodecV2};
    int movie = 0;
    for (const char* readType : {"SUBREAD", "CCS", "TRANSCRIPT"}) {
        for (const FrameCodecKind ipd : kinds) {
            for (const FrameCodecKind pulseWidth : kinds) {
                ReadGroupInfo readGroup{"m" + std::to_string(++movie), readType};
                readGroup.SetIpdCodec(ipd).SetPulseWidthCodec(pulseWidth);
                // CodecV2/2/5 has codes 0 to 127 only, so a code above refuses to decode.
                if (ipd == FrameCodecKind::CodecV2) {
                    readGroup.SetIpdFrameEncoder(Data::FrameEncoder{Data::V2FrameEncoder{2, 5}});
                }
                if (pulseWidth == FrameCodecKind::CodecV2) {
                    readGroup.SetPulseWidthFrameEncoder(
                        Data::FrameEncoder{Data::V2FrameEncoder{2, 6}});
                }
                groups.header.AddReadGroup(readGroup);
                groups.all.push_back(readGroup);
            }
        }
    }
    return groups;
}

class RecordGenerator {
  public:
    explicit RecordGenerator(const uint32_t seed) : random_{seed} {}

    // A record of the header with a random read group; 'broken' is set when it breaks a rule on
    // purpose (the clip may then refuse).
    BamRecord Make(const ReadGroups& groups) {
        const ReadGroupInfo& readGroup = groups.all[Pick(groups.all.size())];
        const bool subread = readGroup.ReadType() == "SUBREAD";
        n_ = Chance(5) ? 0 : Chance(10) ? 100 + Pick(400) : 1 + Pick(40);
        std::string bases(n_, 'A');
        const bool anyLetter = Chance(20);
        for (char& base : bases) {
            base = anyLetter ? kLetters[Pick(16)] : "ACGT"[Pick(4)];
        }
        std::string qualities;
        if (n_ > 0 && !Chance(20)) {
            qualities.resize(n_);
            const bool wide = Chance(10);
            for (char& q : qualities) {
                q = static_cast<char>(wide ? 33 + Pick(200) : 33 + Pick(94));
            }
            if (Chance(10)) {
                qualities[0] = ' ';  // stored as 0xFF: a record without qualities
            }
        }

        std::vector<std::pair<std::string, Tag>> tags;
        const auto add = [&tags](std::string name, Tag value) {
            tags.emplace_back(std::move(name), std::move(value));
        };
        if (!Chance(2)) {
            add("RG", Tag{readGroup.Id()});
        }
        const int32_t queryStart = static_cast<int32_t>(Pick(5000));
        if (subread ? !Chance(2) : Chance(20)) {
            add("qs", Tag{queryStart});
            add("qe", Tag{queryStart + static_cast<int32_t>(n_)});
        }
        add("zm", Tag{static_cast<int32_t>(Pick(100000))});
        if (Chance(50)) {
            add("rq", Tag{0.99F});
            add("np", Tag{static_cast<int32_t>(Pick(30))});
        }
        if (Chance(30)) {
            add("cx", Tag{static_cast<uint8_t>(Pick(16))});
        }

        for (const char* name : {"dq", "iq", "mq", "sq"}) {
            if (Chance(30)) {
                add(name, Tag{QualityText(Length(n_))});
            }
        }
        for (const char* name : {"dt", "st"}) {
            if (Chance(30)) {
                add(name, Tag{Text(Length(n_), "ACGTN")});
            }
        }
        for (const char* name : {"ip", "pw", "fi", "fp", "ri", "rp"}) {
            if (Chance(40)) {
                add(name, FrameArray(Length(n_)));
            }
        }
        if (Chance(40)) {
            AddBaseModifications(add);
        }
        if (Chance(20)) {
            AddPileup(add);
        }
        if (Chance(25)) {
            AddPulses(add);
        }
        AddKeptTags(add);
        if (Chance(3)) {
            // A cut tag of another kind than the clip reads it as.
            const char* names[] = {"dq", "dt", "ip", "fi", "ri", "MM",
                                   "ML", "sa", "pc", "pa", "sf"};
            const char* name = names[Pick(std::size(names))];
            std::erase_if(tags, [name](const auto& tag) { return tag.first == name; });
            add(name, Chance(50) ? Tag{std::vector<float>{1.0F}} : Tag{int32_t{3}});
        }

        std::shuffle(tags.begin(), tags.end(), random_);
        RecordBuilder builder{groups.header};
        builder.Name(subread ? "m/1/" + std::to_string(queryStart) + "_" +
                                   std::to_string(queryStart + static_cast<int32_t>(n_))
                             : "m/1/ccs");
        builder.Sequence(bases, qualities);
        for (auto& [name, value] : tags) {
            builder.Tag(name, value);
        }
        if (n_ > 0 && Chance(40)) {
            builder.Mapped(0, static_cast<int32_t>(Pick(500)), Cigar(n_),
                           Chance(50) ? Data::Strand::REVERSE : Data::Strand::FORWARD);
        }
        BamRecord record = builder.Build();
        if (!record.Impl().IsMapped()) {
            record.Impl().SetReverseStrand(Chance(50));
        } else if (Chance(30)) {
            record.Impl().AddTag("CG", Tag{std::vector<uint32_t>{static_cast<uint32_t>(n_) << 4}});
        }
        if (Chance(4)) {
            AppendRawField(record);
        }
        return record;
    }

    std::size_t Pick(const std::size_t count) {
        return std::uniform_int_distribution<std::size_t>{0, count - 1}(random_);
    }
    bool Chance(const int percent) { return static_cast<int>(Pick(100)) < percent; }

  private:
    // Per-base data of the read's length, now and then one value more or less.
    std::size_t Length(const std::size_t n) {
        if (Chance(3)) {
            return n + 1;
        }
        if (n > 0 && Chance(3)) {
            return n - 1;
        }
        return n;
    }

    std::string Text(const std::size_t length, const std::string& alphabet) {
        std::string text(length, ' ');
        for (char& c : text) {
            c = alphabet[Pick(alphabet.size())];
        }
        return text;
    }

    // FASTQ text, now and then with characters outside '!'..'~' and with blanks around it.
    std::string QualityText(const std::size_t length) {
        std::string text = Text(length, "!#+5?I]^~");
        if (!text.empty() && Chance(15)) {
            text[Pick(text.size())] = static_cast<char>(0x80 + Pick(100));
        }
        if (Chance(10)) {
            text = " " + text + "\t";
        }
        return text;
    }

    // 16-bit frames or 8-bit codes, mostly codes every codec decodes.
    Tag FrameArray(const std::size_t length) {
        if (Chance(50)) {
            std::vector<uint16_t> frames(length);
            for (uint16_t& frame : frames) {
                frame = static_cast<uint16_t>(Chance(10) ? Pick(3000) : Pick(60));
            }
            return Tag{std::move(frames)};
        }
        std::vector<uint8_t> codes(length);
        const bool any = Chance(10);
        for (uint8_t& code : codes) {
            code = static_cast<uint8_t>(any ? Pick(256) : Pick(128));
        }
        return Tag{std::move(codes)};
    }

    template <typename Add>
    void AddBaseModifications(Add& add) {
        static const std::pair<const char*, std::size_t> kHeaders[] = {
            {"C+m?", 1}, {"C+m", 1},  {"A+a.", 1},    {"C+mh?", 2},
            {"G-m", 1},  {"N+n?", 1}, {"T+17596.", 1}};
        std::vector<std::size_t> chosen(std::size(kHeaders));
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            chosen[i] = i;
        }
        std::shuffle(chosen.begin(), chosen.end(), random_);
        chosen.resize(Pick(4));
        std::string mm;
        std::vector<uint8_t> ml;
        // Counts of one and two digits, now and then written with a leading zero.
        const bool zeros = Chance(10);
        for (const std::size_t entry : chosen) {
            mm += kHeaders[entry].first;
            const std::size_t calls = Pick(6);
            for (std::size_t call = 0; call < calls; ++call) {
                mm +=
                    (zeros && Chance(30) ? ",0" : ",") + std::to_string(Pick(Chance(20) ? 15 : 5));
                for (std::size_t k = 0; k < kHeaders[entry].second; ++k) {
                    ml.push_back(static_cast<uint8_t>(Pick(256)));
                }
            }
            mm += ";";
        }
        if (!mm.empty() && Chance(10)) {
            mm.pop_back();  // no ';' after the last entry
        } else if (Chance(4)) {
            static const char* kMalformed[] = {"X+m,1;",       "C+m?,a;",           "C+m?1;",
                                               "C+m?,,1;",     "C+m?,99999999999;", "C+m?,1,;",
                                               "C+m?,1;C+m,2;"};
            mm += kMalformed[Pick(std::size(kMalformed))];
        }
        if (Chance(5) && !ml.empty()) {
            ml.pop_back();  // one probability short
        }
        if (!Chance(5)) {
            add("MM", Tag{mm});
        }
        if (!Chance(5)) {
            add("ML", Tag{ml});
        }
    }

    template <typename Add>
    void AddPileup(Add& add) {
        std::vector<uint32_t> sa;
        std::size_t covered = 0;
        while (covered < n_) {
            const std::size_t run = std::min(n_ - covered, 1 + Pick(8));
            sa.push_back(static_cast<uint32_t>(run));
            sa.push_back(static_cast<uint32_t>(Pick(9)));
            covered += run;
        }
        if (Chance(5)) {
            sa.push_back(2);
            sa.push_back(1);  // runs that outgrow the read
        }
        std::vector<uint8_t> sm(n_);
        std::vector<uint8_t> sx(n_);
        for (std::size_t i = 0; i < n_; ++i) {
            sm[i] = static_cast<uint8_t>(Pick(256));
            sx[i] = static_cast<uint8_t>(Pick(256));
        }
        if (!Chance(5)) {
            add("sa", Tag{sa});
        }
        if (!Chance(5)) {
            add("sm", Tag{sm});
        }
        add("sx", Tag{sx});
    }

    // Pulse calls with a base call per base (upper case) and pulses between them that did not
    // become bases (lower case), and the per-pulse tags of as many pulses.
    template <typename Add>
    void AddPulses(Add& add) {
        std::string calls;
        const std::size_t baseCalls = Chance(5) ? n_ / 2 : n_;
        for (std::size_t i = 0; i < baseCalls; ++i) {
            while (Chance(30)) {
                calls.push_back("acgt"[Pick(4)]);
            }
            calls.push_back("ACGT"[Pick(4)]);
        }
        if (Chance(30)) {
            calls.push_back('g');
        }
        const std::size_t pulses = calls.size();
        add("pc", Tag{calls});
        if (Chance(60)) {
            add("pt", Tag{Text(pulses, "ACGT")});
        }
        for (const char* name : {"pv", "pq", "pg"}) {
            if (Chance(40)) {
                add(name, Tag{QualityText(pulses)});
            }
        }
        for (const char* name : {"pa", "ps", "pm", "pi"}) {
            if (Chance(40)) {
                std::vector<uint16_t> photons(pulses);
                for (uint16_t& photon : photons) {
                    photon = static_cast<uint16_t>(Pick(65536));
                }
                add(name, Tag{photons});
            }
        }
        for (const char* name : {"pd", "px"}) {
            if (Chance(40)) {
                add(name, FrameArray(Chance(5) ? 0 : pulses));
            }
        }
        if (Chance(40)) {
            std::vector<uint32_t> starts(pulses);
            for (std::size_t i = 0; i < pulses; ++i) {
                starts[i] = static_cast<uint32_t>(i * 7 + Pick(5));
            }
            add("sf", Tag{starts});
        }
        if (Chance(40)) {
            std::vector<uint8_t> exclusions(pulses);
            for (uint8_t& code : exclusions) {
                code = static_cast<uint8_t>(Pick(3));
            }
            add("pe", Tag{exclusions});
        }
    }

    // Tags the clip leaves as they are, of every stored type.
    template <typename Add>
    void AddKeptTags(Add& add) {
        if (Chance(40)) {
            add("XA", Tag{static_cast<uint8_t>(33 + Pick(94))}.Modifier(TagModifier::ASCII_CHAR));
        }
        if (Chance(30)) {
            add("XH", Tag{std::string{"1AE301"}, TagModifier::HEX_STRING});
        }
        if (Chance(30)) {
            add("XF", Tag{std::vector<float>{0.5F, -2.25F}});
        }
        if (Chance(30)) {
            add("Xs", Tag{std::vector<int16_t>{-3, 4}});
        }
        if (Chance(30)) {
            add("Xc", Tag{int8_t{-7}});
        }
        if (Chance(30)) {
            add("ec", Tag{12.5F});
        }
        if (Chance(30)) {
            add("ws", Tag{uint16_t{400}});
        }
        if (Chance(20)) {
            add("dl", Tag{std::string{"left;right"}});
        }
    }

    // A CIGAR whose query length is n, of S, =, X, I and D operations.
    std::string Cigar(const std::size_t n) {
        std::string cigar;
        std::size_t left = n;
        if (left > 2 && Chance(40)) {
            const std::size_t clip = 1 + Pick(left / 3);
            cigar += std::to_string(clip) + "S";
            left -= clip;
        }
        std::size_t trailing = 0;
        if (left > 2 && Chance(40)) {
            trailing = 1 + Pick(left / 3);
            left -= trailing;
        }
        while (left > 0) {
            const std::size_t length = std::min(left, 1 + Pick(6));
            const char* op = Chance(15) ? "I" : Chance(20) ? "X" : "=";
            cigar += std::to_string(length) + op;
            left -= length;
            if (left > 0 && Chance(20)) {
                cigar += std::to_string(1 + Pick(3)) + "D";
            }
        }
        if (trailing > 0) {
            cigar += std::to_string(trailing) + "S";
        }
        return cigar;
    }

    // A field appended behind the tag index's back: a second value of a name the record may
    // already carry, the lower-case character type, or a character the 'A' type cannot hold.
    void AppendRawField(BamRecord& record) {
        bam1_t* raw = record.Impl().RawData();
        if (Chance(20)) {
            const uint8_t value = Chance(50) ? 127 : 32;
            bam_aux_append(raw, "Xb", 'A', 1, &value);
        } else if (Chance(40)) {
            const uint8_t value = static_cast<uint8_t>('!' + Pick(90));
            bam_aux_append(raw, "Xa", 'a', 1, &value);
        } else {
            const char* names[] = {"zm", "XA", "XH", "dt", "rq"};
            const int32_t value = static_cast<int32_t>(Pick(200));
            uint8_t bytes[4];
            std::memcpy(bytes, &value, 4);
            bam_aux_append(raw, names[Pick(std::size(names))], 'i', 4, bytes);
        }
        record.Impl().UpdateTagMap();
    }

    std::mt19937 random_;
    std::size_t n_ = 0;
};

// The clip in one of its four forms with its window.
struct Operation {
    enum Kind { Query, Reference, SequenceAndFields, Fields } kind;
    int32_t start;
    int32_t end;
    bool excise;
    std::string Text() const {
        static const char* kNames[] = {"ClipToQuery", "ClipToReference", "ClipSequenceAndFields",
                                       "ClipFields"};
        return std::string{kNames[kind]} + "(" + std::to_string(start) + ", " +
               std::to_string(end) + (kind == Reference && excise ? ", excise" : "") + ")";
    }
};

Operation PickOperation(RecordGenerator& generator, const BamRecord& record) {
    const auto n = static_cast<int32_t>(record.Impl().SequenceLength());
    const auto inside = [&](const int32_t from, const int32_t to) {
        const auto a =
            from + static_cast<int32_t>(generator.Pick(static_cast<std::size_t>(to - from + 1)));
        const auto b =
            from + static_cast<int32_t>(generator.Pick(static_cast<std::size_t>(to - from + 1)));
        return std::pair{std::min(a, b), std::max(a, b)};
    };
    const std::size_t roll = generator.Pick(100);
    if (roll < 10) {
        auto [from, to] = inside(0, n);
        if (generator.Chance(5)) {
            to += 2;
        }
        return {roll < 5 ? Operation::SequenceAndFields : Operation::Fields, from, to - from,
                false};
    }
    if (roll < 25 && record.Impl().IsMapped()) {
        const int32_t start = record.ReferenceStart();
        const int32_t end = record.ReferenceEnd();
        const auto [from, to] = inside(start - 2, end + 2);
        return {Operation::Reference, from, to, generator.Chance(50)};
    }
    int32_t queryStart = 0;
    if (!IsCcsOrTranscript(record.Type()) && record.Impl().HasTag("qs")) {
        queryStart = record.QueryStart();
    }
    if (generator.Chance(5)) {
        return {Operation::Query, queryStart, queryStart + n, false};  // the whole read
    }
    const auto [from, to] = inside(queryStart, queryStart + n);
    return {Operation::Query, from, to, false};
}

void Apply(const Operation& operation, BamRecord& record, const bool fast) {
    switch (operation.kind) {
        case Operation::Query:
            fast ? (void)record.Clip(ClipType::CLIP_TO_QUERY, operation.start, operation.end, false)
                 : ReferenceClipToQuery(record, operation.start, operation.end);
            return;
        case Operation::Reference:
            fast ? (void)record.Clip(ClipType::CLIP_TO_REFERENCE, operation.start, operation.end,
                                     operation.excise)
                 : ReferenceClipToReference(record, operation.start, operation.end,
                                            operation.excise);
            return;
        case Operation::SequenceAndFields:
            fast ? record.ClipSequenceAndFields(static_cast<std::size_t>(operation.start),
                                                static_cast<std::size_t>(operation.end))
                 : ReferenceClipSequenceAndFields(record, static_cast<std::size_t>(operation.start),
                                                  static_cast<std::size_t>(operation.end));
            return;
        case Operation::Fields:
            fast ? record.ClipFields(static_cast<std::size_t>(operation.start),
                                     static_cast<std::size_t>(operation.end))
                 : ReferenceClipFields(record, static_cast<std::size_t>(operation.start),
                                       static_cast<std::size_t>(operation.end));
            return;
    }
}

// The first tag whose place in the record's tag index differs from a fresh walk of its tag
// block; empty when the index is current.
std::string StaleIndexEntry(const BamRecord& record) {
    const RawBamRecord fresh{*record.Impl().RawData()};
    for (const auto& [name, value] : fresh.Tags()) {
        if (record.Impl().TagOffset(name) != fresh.TagOffset(name)) {
            return name;
        }
    }
    return {};
}

TEST(BamRecordClipDifferentialTest, InPlaceClipMatchesTheReferenceByteForByte) {
    const ReadGroups groups = MakeReadGroups();
    RecordGenerator generator{20261212};
    int clipped = 0;
    int refused = 0;
    constexpr int kRecords = 4000;
    for (int i = 0; i < kRecords; ++i) {
        const BamRecord record = generator.Make(groups);
        for (int k = 0; k < 3; ++k) {
            const Operation operation = PickOperation(generator, record);
            // Streamed into failure messages only, so formatted only then.
            const auto context = [&] {
                return "record " + std::to_string(i) + ": " + SamLine(record) + "\n" +
                       operation.Text();
            };
            BamRecord fast = record;
            BamRecord reference = record;
            const std::string fastOutcome = Outcome([&] { Apply(operation, fast, true); });
            const std::string referenceOutcome =
                Outcome([&] { Apply(operation, reference, false); });
            ASSERT_EQ(fastOutcome, referenceOutcome) << context();
            ASSERT_EQ(RawBytes(fast), RawBytes(reference)) << context();
            if (fastOutcome.empty()) {
                ++clipped;
                EXPECT_EQ(StaleIndexEntry(fast), "") << context();
            } else {
                ++refused;
                ASSERT_EQ(RawBytes(fast), RawBytes(record)) << context();
            }
        }
    }
    // The generator must mostly make records that clip, and some that do not.
    EXPECT_GT(clipped, 2 * refused);
    EXPECT_GT(refused, kRecords / 50);
}

// Long reads with the kinetics of a consensus read: 8-bit codes or 16-bit frames under each codec,
// windows at odd and even offsets of the packed bases, on both strands.
TEST(BamRecordClipDifferentialTest, LongKineticsReadsMatchTheReference) {
    const ReadGroups groups = MakeReadGroups();
    std::mt19937 random{5};
    for (const ReadGroupInfo& readGroup : groups.all) {
        if (readGroup.ReadType() != "CCS") {
            continue;
        }
        for (const bool codes : {true, false}) {
            const std::size_t n = 3001;
            std::string bases(n, 'A');
            std::string qualities(n, '!');
            for (std::size_t i = 0; i < n; ++i) {
                bases[i] = "ACGT"[random() % 4];
                qualities[i] = static_cast<char>('!' + random() % 94);
            }
            std::string mm{"C+m?"};
            std::vector<uint8_t> ml;
            for (std::size_t i = 0; i + 1 < n; i += 1 + random() % 40) {
                mm += "," + std::to_string(random() % 3);
                ml.push_back(static_cast<uint8_t>(random()));
            }
            mm += ";";
            RecordBuilder builder{groups.header};
            builder.Name("m/1/ccs").Sequence(bases, qualities).Tag("RG", Tag{readGroup.Id()});
            for (const char* name : {"fi", "fp", "ri", "rp"}) {
                std::vector<uint16_t> frames(n);
                for (uint16_t& frame : frames) {
                    frame = static_cast<uint16_t>(random() % 90);
                }
                builder.Tag(name, codes ? Tag{Data::Frames::Encode(frames)} : Tag{frames});
            }
            builder.Tag("fn", Tag{int32_t{6}}).Tag("rn", Tag{int32_t{5}});
            builder.Tag("MM", Tag{mm}).Tag("ML", Tag{ml});
            for (const bool reverse : {false, true}) {
                BamRecord record = builder.Build();
                record.Impl().SetReverseStrand(reverse);
                for (const auto& [start, end] : {std::pair{16, 2985}, std::pair{17, 2985},
                                                 std::pair{16, 2984}, std::pair{1, 3000}}) {
                    BamRecord fast = record;
                    BamRecord reference = record;
                    fast.Clip(ClipType::CLIP_TO_QUERY, start, end, false);
                    ReferenceClipToQuery(reference, start, end);
                    EXPECT_EQ(RawBytes(fast), RawBytes(reference))
                        << readGroup.Id() << (codes ? " codes " : " frames ")
                        << (reverse ? "reverse " : "forward ") << start << "-" << end;
                }
            }
        }
    }
}

}  // namespace
